#include "input/picture_source.h"

#include "input/formats.h"
#include "input/line_colours.h"
#include "input/source_limits.h"
#include "text/file_names.h"

#include <algorithm>
#include <cstring>

namespace dithra {

namespace {

// The first row known by the name alone (byName) or by the first bytes.
const PictureFormat* findRow(const FormatHead& head, bool byName)
{
    for (const PictureFormat* format : pictureFormats()) {
        if (format->byName == byName && format->recognise(head))
            return format;
    }
    return nullptr;
}

// The row that reads the file: the first that knows it, by its name or
// its first bytes. Null when none does.
const PictureFormat* findFormat(Platform& platform, InputFile& file, const std::string& extension)
{
    FormatHead head{nullptr, 0, extension};
    if (const PictureFormat* format = findRow(head, true))
        return format;
    peekBytes(platform, file, FORMAT_HEAD_BYTES, head.bytes, head.count);
    return findRow(head, false);
}

// A file of no known format: a broken bitmap when its name says it is
// one (as every name without an extension does), else just unknown.
Status unknownFormat(const std::string& name, const std::string& extension)
{
    return fail(extension == ".BMP" ? RunError::NOT_A_BMP : RunError::UNKNOWN_FORMAT, name);
}

Status fetchStoredLine(Platform& platform, InputFile& file, PictureSource& picture, const uint8_t*& line)
{
    FormatInput input{platform, file};
    return picture.format->readLine(input, *picture.reader, line);
}

Status skipStoredLine(Platform& platform, InputFile& file, PictureSource& picture)
{
    FormatInput input{platform, file};
    if (picture.format->skipLine != nullptr)
        return picture.format->skipLine(input, *picture.reader);
    const uint8_t* line = nullptr;
    return picture.format->readLine(input, *picture.reader, line);
}

} // namespace

bool knowsPictureHead(const uint8_t* bytes, size_t count, std::string_view upperExtension)
{
    FormatHead head{nullptr, 0, upperExtension};
    if (findRow(head, true) != nullptr)
        return true;
    head.bytes = bytes;
    head.count = std::min(count, FORMAT_HEAD_BYTES);
    return findRow(head, false) != nullptr;
}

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
    return status;
}

Status planPicture(Platform& platform, InputFile& file, SourceInfo& source, PictureSource& picture,
                   DecodeNeed need, bool originalSize)
{
    const StoredPicture& stored = picture.stored;
    if (stored.width == 0 || stored.height == 0 || stored.width > MAX_SOURCE_SIDE ||
        stored.height > MAX_SOURCE_SIDE)
        return fail(RunError::BAD_PICTURE_SIZE, file.name);
    FormatInput input{platform, file};
    Status status = picture.format->plan(input, *picture.reader, need, picture.width, picture.height);
    if (!status.ok())
        return status;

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
        picture.colour.assign(3 * size_t{picture.width}, 0);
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
    for (;;) {
        const uint8_t* stored = nullptr;
        Status status = fetchStoredLine(platform, file, picture, stored);
        if (!status.ok())
            return status;
        const uint8_t* rgb = colourOf(picture.stored, picture.width, stored, picture.colour.data());
        if (addReducerLine(picture.reducer, rgb, picture.reduced.data())) {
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

void closePicture(PictureSource& picture) { picture.reader.reset(); }

} // namespace dithra
