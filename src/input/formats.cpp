#include "input/formats.h"

#include "input/bmp_reader.h"
#include "input/gif_source.h"
#include "input/jpeg_source.h"
#include "input/png_source.h"
#include "input/q0_reader.h"
#include "input/webp_source.h"

namespace dithra {

namespace {

const PictureFormat* const PICTURE_FORMATS[] = {
    &Q0_FORMAT,
    &PNG_FORMAT,
    &JPEG_FORMAT,
    &WEBP_FORMAT,
    &GIF_FORMAT,
    &BMP_FORMAT,
};

} // namespace

std::span<const PictureFormat* const> pictureFormats() { return PICTURE_FORMATS; }

} // namespace dithra
