#include "input/bmp_reader.h"

#include "core/gray.h"

namespace dithra {

namespace {

bool hasSignature(Platform& platform, InputFile& file)
{
    uint8_t signature[2] = {};
    return readBytes(platform, file, signature, 2) && signature[0] == 'B' && signature[1] == 'M';
}

struct FieldReader {
    Platform& platform;
    InputFile& file;
    bool ok = true;

    uint32_t read(size_t bytes)
    {
        uint8_t field[4] = {};
        if (ok)
            ok = readBytes(platform, file, field, bytes);
        uint32_t value = 0;
        for (size_t i = bytes; i > 0; --i)
            value = (value << 8) | field[i - 1];
        return value;
    }
};

bool knownDepth(uint16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

} // namespace

Status readBmpHeader(Platform& platform, InputFile& file, SourceInfo& source)
{
    const std::string& inputName = file.name;
    source.fileBase = 0;
    if (!hasSignature(platform, file)) {
        source.fileBase = BMP_PREFIX_BYTES;
        if (!seekInput(platform, file, BMP_PREFIX_BYTES) || !hasSignature(platform, file))
            return fail(RunError::NOT_A_BMP, inputName);
    }

    // A file that ends inside the headers or the palette is refused at the
    // first read that comes up short.
    const Status truncated = fail(RunError::ABNORMAL_END, inputName);
    FieldReader fields{platform, file};
    fields.read(4);  // file size
    fields.read(4);  // reserved
    source.dataOffset = fields.read(4);
    uint32_t infoSize = fields.read(4);
    if (!fields.ok)
        return truncated;
    if ((infoSize & 0xFFFF) != BMP_INFO_HEADER_BYTES)
        return fail(RunError::UNKNOWN_BMP_TYPE, inputName);

    source.srcWidth = static_cast<int16_t>(fields.read(4) & 0xFFFF);
    source.srcHeight = static_cast<int16_t>(fields.read(4) & 0xFFFF);
    fields.read(2);  // planes
    source.bitsPerPixel = static_cast<uint16_t>(fields.read(2));
    int32_t compression = static_cast<int32_t>(fields.read(4));
    if (!fields.ok)
        return truncated;
    if (compression > 0)
        return fail(RunError::CANT_DECODE_RLE, inputName);

    for (int i = 0; i < 5; ++i)
        fields.read(4);  // image size, resolutions, colours used and important
    if (!fields.ok)
        return truncated;
    if (!knownDepth(source.bitsPerPixel))
        return fail(RunError::UNKNOWN_BMP_TYPE, inputName);

    // Always the full palette of the depth, whatever "colours used" says.
    if (source.bitsPerPixel != 24) {
        unsigned entries = 1u << source.bitsPerPixel;
        for (unsigned i = 0; i < entries; ++i) {
            uint8_t entry[4] = {};  // blue, green, red, reserved
            if (!readBytes(platform, file, entry, 4))
                return truncated;
            source.paletteGray[i] = grayOf(entry[2], entry[1], entry[0]);
        }
    }
    return {};
}

} // namespace dithra
