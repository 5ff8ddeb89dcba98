#include "input/formats.h"

#include "input/bmp_reader.h"
#include "input/ico_reader.h"
#include "input/jpeg_source.h"
#include "input/pcx_reader.h"
#include "input/png_source.h"
#include "input/q0_reader.h"
#include "input/qoi_source.h"
#include "input/tga_reader.h"

namespace dithra {

namespace {

const PictureFormat* const PICTURE_FORMATS[] = {
    &Q0_FORMAT,
    &PNG_FORMAT,
    &JPEG_FORMAT,
    &ICO_FORMAT,
    &QOI_FORMAT,
    &PCX_FORMAT,
    &BMP_FORMAT,
    // Known by its name's extension and a header that makes sense: after
    // every signature, so that a broken file of another format keeps its
    // own refusal.
    &TGA_FORMAT,
};

} // namespace

std::span<const PictureFormat* const> pictureFormats() { return PICTURE_FORMATS; }

const PictureFormat* formatByName(const FormatHead& head)
{
    for (const PictureFormat* format : PICTURE_FORMATS) {
        if (format->byName && format->recognise(head))
            return format;
    }
    return nullptr;
}

const PictureFormat* formatByBytes(const FormatHead& head)
{
    for (const PictureFormat* format : PICTURE_FORMATS) {
        if (!format->byName && format->recognise(head))
            return format;
    }
    return nullptr;
}

} // namespace dithra
