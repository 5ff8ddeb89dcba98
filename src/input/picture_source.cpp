#include "input/picture_source.h"

#include "input/line_colours.h"
#include "input/q0_reader.h"
#include "input/source_limits.h"
#include "text/file_names.h"

#include <algorithm>
#include <cstring>

namespace dithra {

namespace {

constexpr uint8_t JPEG_MARKER_START = 0xFF;

// The bytes of run-length data come from the read buffer where it can.
int nextFileByte(void* context)
{
    auto* picture = static_cast<PictureSource*>(context);
    InputFile& file = *picture->file;
    if (file.begin < file.end)
        return file.buffer[file.begin++];
    return readByte(*picture->platform, file);
}

// A stored line of count bytes where it stands in the read buffer, or
// copied out of it.
Status readStoredBytes(Platform& platform, InputFile& file, PictureSource& picture,
                       const uint8_t*& line)
{
    const size_t count = picture.storedLineBytes;
    if (file.end - file.begin >= count) {
        line = file.buffer.get() + file.begin;
        file.begin += count;
        return {};
    }
    line = picture.stored.data();
    if (!readBytes(platform, file, picture.stored.data(), count))
        return fail(RunError::ABNORMAL_END, file.name);
    return {};
}

// The next stored line in the layout its kind delivers.
Status fetchStoredLine(Platform& platform, InputFile& file, PictureSource& picture,
                       const uint8_t*& line)
{
    Status status;
    switch (picture.kind) {
    case SourceKind::STORED:
        status = readStoredBytes(platform, file, picture, line);
        break;
    case SourceKind::RLE: {
        ByteFeed feed{&picture, nextFileByte};
        RunError error = decodeRleLine(picture.rle, feed, picture.unpacked.data());
        if (error != RunError::NONE)
            return fail(error, file.name);
        line = picture.unpacked.data();
        break;
    }
    case SourceKind::MASKED: {
        const uint8_t* stored = nullptr;
        if (!(status = readStoredBytes(platform, file, picture, stored)).ok())
            return status;
        unpackMaskedLine(picture.bmp.masks, picture.bmp.fileBits, stored, picture.width,
                         picture.useAlpha, picture.unpacked.data());
        line = picture.unpacked.data();
        return {};
    }
    case SourceKind::PNG:
        line = picture.unpacked.data();
        return readPngLine(picture.png, picture.unpacked.data(), file.name);
    case SourceKind::JPEG:
        line = picture.unpacked.data();
        return readJpegLine(picture.jpeg, picture.unpacked.data(), file.name);
    }
    if (!status.ok())
        return status;
    if (isPalette(picture) && !indicesInPalette(picture, line))
        return fail(RunError::OUTSIDE_PALETTE, file.name);
    return {};
}

Status skipStoredLine(Platform& platform, InputFile& file, PictureSource& picture)
{
    if (picture.kind == SourceKind::STORED || picture.kind == SourceKind::MASKED) {
        if (!skipBytes(platform, file, picture.storedLineBytes))
            return fail(RunError::ABNORMAL_END, file.name);
        return {};
    }
    const uint8_t* line = nullptr;
    return fetchStoredLine(platform, file, picture, line);
}

struct Signature {
    const uint8_t* bytes;
    size_t size;
};

// Whether the bytes after the first two continue the signature; reads them.
bool continues(Platform& platform, InputFile& file, Signature signature)
{
    uint8_t rest[8] = {};
    const size_t count = signature.size - 2;
    return readBytes(platform, file, rest, count) && std::memcmp(rest, signature.bytes + 2, count) == 0;
}

Status openBmp(Platform& platform, InputFile& file, SourceInfo& source, PictureSource& picture)
{
    Status status = readBmpFields(platform, file, source, picture.bmp);
    if (!status.ok())
        return status;
    picture.width = picture.bmp.width;
    picture.height = picture.bmp.height;
    picture.storedLineBytes = picture.bmp.storedLineBytes;
    picture.kind = picture.bmp.storage == BmpStorage::RLE      ? SourceKind::RLE
                   : picture.bmp.storage == BmpStorage::MASKED ? SourceKind::MASKED
                                                               : SourceKind::STORED;
    return {};
}

// Whether the file begins with the signature: its first two bytes are in
// first (whole: both arrived), the rest is read on.
bool beginsWith(Platform& platform, InputFile& file, const uint8_t first[2], bool whole,
                Signature signature)
{
    return whole && first[0] == signature.bytes[0] && first[1] == signature.bytes[1] &&
           continues(platform, file, signature);
}

// A PNG or JPEG, judged by its signature: its decoder reads it from the start.
bool rewindEncoded(Platform& platform, InputFile& file, SourceInfo& source, PictureSource& picture,
                   SourceFormat format, SourceKind kind)
{
    source.format = format;
    picture.format = format;
    picture.kind = kind;
    return seekInput(platform, file, 0);
}

// first holds the file's first two bytes, or fewer when it is shorter
// (whole: false), and is not "BM".
Status openStartingWith(Platform& platform, InputFile& file, SourceInfo& source,
                        PictureSource& picture, const uint8_t first[2], bool whole)
{
    const Signature png{PNG_SIGNATURE, sizeof PNG_SIGNATURE};
    const uint8_t jpegStart[3] = {JPEG_SIGNATURE[0], JPEG_SIGNATURE[1], JPEG_MARKER_START};
    const Signature jpeg{jpegStart, sizeof jpegStart};
    if (beginsWith(platform, file, first, whole, png)) {
        if (!rewindEncoded(platform, file, source, picture, SourceFormat::PNG, SourceKind::PNG))
            return fail(RunError::ABNORMAL_END, file.name);
        Status status = openPng(platform, file, picture.png, file.name);
        picture.width = picture.png.width;
        picture.height = picture.png.height;
        return status;
    }
    if (beginsWith(platform, file, first, whole, jpeg)) {
        if (!rewindEncoded(platform, file, source, picture, SourceFormat::JPEG, SourceKind::JPEG))
            return fail(RunError::ABNORMAL_END, file.name);
        Status status = openJpeg(platform, file, picture.jpeg, file.name);
        picture.width = picture.jpeg.width;
        picture.height = picture.jpeg.height;
        source.exifTag = picture.jpeg.exifTag;
        return status;
    }
    // Not at the start: a bitmap behind a prefix, or nothing known.
    source.fileBase = BMP_PREFIX_BYTES;
    uint8_t signature[2] = {};
    if (!seekInput(platform, file, BMP_PREFIX_BYTES) || !readBytes(platform, file, signature, 2) ||
        signature[0] != 'B' || signature[1] != 'M')
        return fail(RunError::NOT_A_BMP, file.name);
    return openBmp(platform, file, source, picture);
}

} // namespace

Status openPicture(Platform& platform, const std::string& inputName, InputFile& file,
                   SourceInfo& source, PictureSource& picture)
{
    picture.platform = &platform;
    picture.file = &file;
    const bool q0 = upperExtension(inputName) == ".Q0";
    source.format = q0 ? SourceFormat::Q0 : SourceFormat::BMP;
    picture.format = source.format;
    if (!openInputFile(platform, file, inputName))
        return file.buffer ? fail(RunError::CANT_OPEN, inputName) : fail(RunError::NOT_ENOUGH_MEMORY);
    if (q0) {
        Status status = readQ0Size(platform, file, source);
        if (!status.ok())
            return status;
        source.layout = LineLayout::RED_FIRST;
        picture.kind = SourceKind::STORED;
        picture.width = static_cast<uint32_t>(std::max<int16_t>(source.srcWidth, 0));
        picture.height = static_cast<uint32_t>(std::max<int16_t>(source.srcHeight, 0));
        picture.storedLineBytes = 3 * picture.width;
        return {};
    }

    uint8_t first[2] = {};
    source.fileBase = 0;
    const bool whole = readBytes(platform, file, first, 2);
    if (whole && first[0] == 'B' && first[1] == 'M')
        return openBmp(platform, file, source, picture);
    return openStartingWith(platform, file, source, picture, first, whole);
}

void fullSides(const PictureSource& picture, uint32_t& width, uint32_t& height)
{
    width = picture.width;
    height = picture.height;
}

Status planPicture(Platform& platform, InputFile& file, SourceInfo& source,
                   PictureSource& picture, bool originalSize, unsigned jpegEighths)
{
    if (picture.width == 0 || picture.height == 0 || picture.width > MAX_SOURCE_SIDE ||
        picture.height > MAX_SOURCE_SIDE)
        return fail(RunError::BAD_PICTURE_SIZE, file.name);
    if (picture.kind == SourceKind::JPEG) {
        Status status = startJpegLines(platform, picture.jpeg, jpegEighths, file.name);
        if (!status.ok())
            return status;
        picture.width = picture.jpeg.scaledWidth;
        picture.height = picture.jpeg.scaledHeight;
    }
    if (picture.kind == SourceKind::PNG || picture.kind == SourceKind::JPEG)
        source.layout = LineLayout::RED_FIRST;

    uint32_t width = std::min(picture.width, MAX_PLACED_WIDTH);
    uint32_t height = std::min(picture.height, MAX_PLACED_HEIGHT);
    picture.factor = originalSize ? 1 : reductionFactor(picture.width, picture.height);
    if (picture.factor > 1) {
        startBlockReducer(picture.reducer, picture.width, picture.height, 3, picture.factor);
        width = picture.reducer.width;
        height = picture.reducer.height;
        picture.colour.assign(3 * size_t{picture.width}, 0);
        picture.reduced.assign(3 * size_t{width}, 0);
    }
    picture.stored.assign(picture.storedLineBytes, 0);
    switch (picture.kind) {
    case SourceKind::RLE:
        startRle(picture.rle, picture.width, picture.height, picture.bmp.fileBits);
        picture.unpacked.assign(rleLineBytes(picture.rle), 0);
        break;
    case SourceKind::MASKED:
    case SourceKind::PNG:
    case SourceKind::JPEG:
        picture.unpacked.assign(3 * size_t{picture.width}, 0);
        break;
    case SourceKind::STORED:
        break;
    }
    source.srcWidth = static_cast<int16_t>(width);
    source.srcHeight = static_cast<int16_t>(height);
    if (picture.factor > 1) {
        source.layout = LineLayout::RED_FIRST;
        source.bitsPerPixel = 24;
    }
    return {};
}

Status startPicture(Platform& platform, InputFile& file, const SourceInfo& source,
                    PictureSource& picture)
{
    if (picture.kind == SourceKind::PNG)
        return startPngLines(platform, picture.png, file.name);
    if (picture.kind == SourceKind::JPEG)
        return {};
    Status status = seekFirstLine(platform, file, source);
    if (!status.ok() || picture.kind != SourceKind::MASKED || picture.bmp.masks.alpha.mask == 0)
        return status;

    // Many writers leave the alpha of every pixel at 0 and mean the picture
    // opaque: alpha counts only when some pixel has another. One pass over
    // the lines finds out, stopping at the first such pixel (or where the
    // file ends: the pass that follows refuses it there).
    picture.useAlpha = false;
    for (uint32_t y = 0; y < picture.height && !picture.useAlpha; ++y) {
        if (!readBytes(platform, file, picture.stored.data(), picture.storedLineBytes))
            break;
        picture.useAlpha = lineHasAlpha(picture.bmp.masks, picture.bmp.fileBits,
                                        picture.stored.data(), picture.width);
    }
    return seekFirstLine(platform, file, source);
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
        const uint8_t* rgb = colourOf(picture, stored, picture.colour.data());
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

void closePicture(PictureSource& picture)
{
    closePng(picture.png);
    closeJpeg(picture.jpeg);
}

} // namespace dithra
