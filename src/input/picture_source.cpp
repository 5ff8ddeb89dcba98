#include "input/picture_source.h"

#include "input/formats.h"
#include "input/line_colours.h"
#include "input/source_limits.h"
#include "text/file_names.h"

#include <algorithm>
#include <cstring>

namespace dithra {

namespace {

// The row that reads the file: the first that knows it, by its name or
// its first bytes. Null when none does.
const PictureFormat* findFormat(Platform& platform, InputFile& file, const std::string& extension)
{
    FormatHead head{nullptr, 0, extension};
    if (const PictureFormat* format = formatByName(head))
        return format;
    peekBytes(platform, file, FORMAT_HEAD_BYTES, head.bytes, head.count);
    return formatByBytes(head);
}

// A file of no known format: a broken bitmap when its name says it is
// one (as every name without an extension does), else just unknown.
Status unknownFormat(const std::string& name, const std::string& extension)
{
    return fail(extension == ".BMP" ? RunError::NOT_A_BMP : RunError::UNKNOWN_FORMAT, name);
}

Status refuseBadSize(const StoredPicture& stored, const std::string& name)
{
    if (stored.width == 0 || stored.height == 0 || stored.width > MAX_SOURCE_SIDE ||
        stored.height > MAX_SOURCE_SIDE)
        return fail(RunError::BAD_PICTURE_SIZE, name);
    return {};
}

// A stored line as the reader delivers it, its colours then made the
// screen's.
Status fetchStoredLine(Platform& platform, InputFile& file, PictureSource& picture, const uint8_t*& line)
{
    FormatInput input{platform, file};
    Status status = picture.format->readLine(input, *picture.reader, line);
    if (status.ok() && coloursPerLine(picture.colours))
        line = applyColours(picture.colours, line);
    return status;
}

Status skipStoredLine(Platform& platform, InputFile& file, PictureSource& picture)
{
    FormatInput input{platform, file};
    if (picture.format->skipLine != nullptr)
        return picture.format->skipLine(input, *picture.reader);
    const uint8_t* line = nullptr;
    return picture.format->readLine(input, *picture.reader, line);
}

// Adds a delivered line to the reduction, without turning it into colours
// first where its layout allows; true when it completes a reduced line.
bool reduceLine(PictureSource& picture, const uint8_t* line, bool uniform)
{
    const StoredPicture& stored = picture.stored;
    uint8_t* reduced = picture.reduced.data();
    switch (stored.layout) {
    case LineLayout::PALETTE:
        if (uniform)
            return addReducerUniformLine(picture.reducer, stored.paletteRgb[paletteIndex(line, stored.bitsPerPixel, 0)],
                                         reduced);
        return addReducerPaletteLine(picture.reducer, line, stored.bitsPerPixel, stored.paletteRgb, reduced);
    case LineLayout::BLUE_FIRST:
        if (uniform) {
            const uint8_t rgb[3] = {line[2], line[1], line[0]};
            return addReducerUniformLine(picture.reducer, rgb, reduced);
        }
        return addReducerBlueFirstLine(picture.reducer, line, reduced);
    case LineLayout::RED_FIRST:
        break;
    }
    if (uniform)
        return addReducerUniformLine(picture.reducer, line, reduced);
    return addReducerLine(picture.reducer, line, reduced);
}

} // namespace

Status openPicture(Platform& platform, const std::string& inputName, InputFile& file,
                   SourceInfo& source, PictureSource& picture)
{
    picture = PictureSource{};
    if (!openInputFile(platform, file, inputName))
        return file.buffer ? fail(RunError::CANT_OPEN, inputName) : fail(RunError::NOT_ENOUGH_MEMORY);
    const std::string extension = upperExtension(inputName);
    picture.format = findFormat(platform, file, extension);
    if (picture.format == nullptr)
        return unknownFormat(file.name, extension);
    if (!picture.format->built)
        return fail(RunError::NOT_BUILT, file.name, picture.format->name);

    FormatInput input{platform, file};
    Status status = picture.format->open(input, picture.stored, picture.reader);
    source.bottomLineFirst = picture.stored.bottomLineFirst;
    source.exifTag = picture.stored.exifTag;
    if (!status.ok())
        return status;
    // Before anything measures the picture: the placement's need is
    // worked out from these sides.
    return refuseBadSize(picture.stored, file.name);
}

Status planPicture(Platform& platform, InputFile& file, SourceInfo& source, PictureSource& picture,
                   DecodeNeed need, bool originalSize, bool applyProfiles)
{
    const StoredPicture& stored = picture.stored;
    Status sides = refuseBadSize(stored, file.name);
    if (!sides.ok())
        return sides;
    FormatInput input{platform, file};
    Status status = picture.format->plan(input, *picture.reader, need, picture.width, picture.height);
    if (!status.ok())
        return status;
    prepareColours(picture.colours, picture.stored, picture.width, applyProfiles);

    source.layout = stored.layout;
    source.bitsPerPixel = stored.bitsPerPixel;
    std::memcpy(source.paletteGray, stored.paletteGray, sizeof source.paletteGray);
    uint32_t width = std::min(picture.width, MAX_PLACED_WIDTH);
    uint32_t height = std::min(picture.height, MAX_GEOMETRY_SIDE);
    picture.factor = originalSize ? 1 : reductionFactor(picture.width, picture.height);
    if (picture.factor > 1) {
        startBlockReducer(picture.reducer, picture.width, picture.height, 3, picture.factor);
        width = picture.reducer.width;
        height = picture.reducer.height;
        picture.reduced.assign(3 * size_t{width}, 0);
        source.layout = LineLayout::RED_FIRST;
        source.bitsPerPixel = 24;
    }
    source.srcWidth = static_cast<int16_t>(width);
    source.srcHeight = static_cast<int16_t>(height);
    return {};
}

Status startPicture(Platform& platform, InputFile& file, PictureSource& picture)
{
    FormatInput input{platform, file};
    return picture.format->start(input, *picture.reader);
}

Status readPictureLine(Platform& platform, InputFile& file, PictureSource& picture,
                       const uint8_t*& line)
{
    if (picture.factor == 1)
        return fetchStoredLine(platform, file, picture, line);
    const PictureFormat& format = *picture.format;
    for (;;) {
        const uint8_t* stored = nullptr;
        Status status = fetchStoredLine(platform, file, picture, stored);
        if (!status.ok())
            return status;
        const bool uniform = format.lineIsUniform != nullptr && format.lineIsUniform(*picture.reader);
        if (reduceLine(picture, stored, uniform)) {
            line = picture.reduced.data();
            return {};
        }
    }
}

Status skipPictureLine(Platform& platform, InputFile& file, PictureSource& picture)
{
    const uint32_t lines = picture.factor == 1 ? 1 : skipReducerBlock(picture.reducer);
    for (uint32_t i = 0; i < lines; ++i) {
        Status status = skipStoredLine(platform, file, picture);
        if (!status.ok())
            return status;
    }
    return {};
}

void restrictPictureColumns(PictureSource& picture, const uint16_t* sourceXMap, unsigned count)
{
    if (picture.factor > 1)
        restrictReducerColumns(picture.reducer, sourceXMap, count);
}

void closePicture(PictureSource& picture) { picture.reader.reset(); }

} // namespace dithra
