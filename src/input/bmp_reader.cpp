#include "input/bmp_reader.h"

#include "core/gray.h"
#include "input/bmp_info.h"
#include "input/source_limits.h"

#include <algorithm>

namespace dithra {

namespace {

// The file header before the information header: signature, file size,
// reserved, pixel data offset.
constexpr uint32_t FILE_HEADER_BYTES = 14;
// The fields of an information header up to and including the
// compression, which is judged before the rest is read.
constexpr uint32_t CORE_FIELDS_BYTES = 12;
constexpr uint32_t FIELDS_TO_COMPRESSION_BYTES = 20;

bool hasSignature(Platform& platform, InputFile& file)
{
    uint8_t signature[2] = {};
    return readBytes(platform, file, signature, 2) && signature[0] == 'B' && signature[1] == 'M';
}

uint32_t littleEndian(const uint8_t* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i > 0; --i)
        value = (value << 8) | bytes[i - 1];
    return value;
}

// The low 16 bits of a 40-byte header's size are all that the first
// release looked at; the later headers must be given exactly.
uint32_t headerSizeOf(uint32_t field)
{
    if ((field & 0xFFFF) == BMP_WINDOWS_HEADER_BYTES)
        return BMP_WINDOWS_HEADER_BYTES;
    return knownInfoHeader(field) ? field : 0;
}

bool plainDepth(uint16_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }
bool maskedDepth(uint16_t bits) { return bits == 16 || bits == 32; }

bool knownCompression(uint32_t compression)
{
    return compression == BMP_UNCOMPRESSED || compression == BMP_RLE8 || compression == BMP_RLE4 ||
           compression == BMP_BIT_FIELDS || compression == BMP_ALPHA_BIT_FIELDS;
}

// The storage a compression and a depth make together; false when they do
// not go together.
bool storageOf(uint32_t compression, uint16_t bits, BmpStorage& storage)
{
    switch (compression) {
    case BMP_RLE8:
        storage = BmpStorage::RLE;
        return bits == 8;
    case BMP_RLE4:
        storage = BmpStorage::RLE;
        return bits == 4;
    case BMP_BIT_FIELDS:
    case BMP_ALPHA_BIT_FIELDS:
        storage = BmpStorage::MASKED;
        return maskedDepth(bits);
    default:
        storage = maskedDepth(bits) ? BmpStorage::MASKED : BmpStorage::PLAIN;
        return plainDepth(bits) || maskedDepth(bits);
    }
}

// The palette entries to read, and whether more may follow that a
// 40-byte header's file still holds: the first release read all 2^bits
// entries whatever "colours used" said, and its files keep their grays.
// When such a file ends before all of them, the palette is what stands
// before the pixels: the entries after it were never the file's.
struct PaletteSize {
    unsigned required;
    unsigned most;
    unsigned room;   // entries between the palette's start and the pixels
};

PaletteSize paletteSizeOf(const BmpInfo& info, uint32_t dataOffset, uint32_t paletteStart)
{
    const unsigned full = 1u << info.bitsPerPixel;
    unsigned used = info.coloursUsed == 0 || info.coloursUsed > full ? full : info.coloursUsed;
    unsigned room = full;
    if (dataOffset > paletteStart)
        room = std::min<unsigned>(full, (dataOffset - paletteStart) / info.paletteEntryBytes);
    if (info.headerBytes == BMP_WINDOWS_HEADER_BYTES)
        return {used, full, room};
    // Other writers give the palette the room before the pixels.
    used = std::min(used, room);
    return {used, used, room};
}

Status readPalette(Platform& platform, InputFile& file, const BmpInfo& info, PaletteSize size,
                   SourceInfo& source, BmpFormat& bmp)
{
    bmp.paletteEntries = 0;
    for (unsigned i = 0; i < size.most; ++i) {
        uint8_t entry[4] = {};  // blue, green, red, reserved
        if (!readBytes(platform, file, entry, info.paletteEntryBytes)) {
            if (i < size.required)
                return fail(RunError::ABNORMAL_END, file.name);
            bmp.paletteEntries = std::max(size.required, std::min(i, size.room));
            break;
        }
        source.paletteGray[i] = grayOf(entry[2], entry[1], entry[0]);
        bmp.paletteRgb[i][0] = entry[2];
        bmp.paletteRgb[i][1] = entry[1];
        bmp.paletteRgb[i][2] = entry[0];
        bmp.paletteEntries = i + 1;
    }
    return {};
}

Status readMasks(Platform& platform, InputFile& file, BmpInfo& info, BmpFormat& bmp)
{
    const uint32_t trailing = trailingMaskBytes(info);
    if (trailing > 0) {
        uint8_t masks[16] = {};
        if (!readBytes(platform, file, masks, trailing))
            return fail(RunError::ABNORMAL_END, file.name);
        parseTrailingMasks(masks, trailing, info);
    }
    const bool givenMasks = info.compression == BMP_BIT_FIELDS || info.compression == BMP_ALPHA_BIT_FIELDS;
    if (!givenMasks) {
        bmp.masks = defaultPixelMasks(info.bitsPerPixel);
        return {};
    }
    // Compression 3 in the 40- and 52-byte headers carries no alpha.
    const uint32_t alpha = info.compression == BMP_ALPHA_BIT_FIELDS ||
                                   info.headerBytes >= BMP_ALPHA_MASK_HEADER_BYTES
                               ? info.alphaMask
                               : 0;
    if (!buildPixelMasks(info.redMask, info.greenMask, info.blueMask, alpha, info.bitsPerPixel,
                         bmp.masks))
        return fail(RunError::BAD_COLOUR_MASKS, file.name);
    return {};
}

void describeSource(const BmpInfo& info, SourceInfo& source, BmpFormat& bmp)
{
    bmp.width = static_cast<uint32_t>(info.width);
    bmp.height = static_cast<uint32_t>(info.height);
    bmp.fileBits = info.bitsPerPixel;
    bmp.storedLineBytes = static_cast<uint32_t>((uint64_t{bmp.width} * bmp.fileBits + 31) / 32 * 4);
    source.format = SourceFormat::BMP;
    source.topDown = info.topDown;
    source.bitsPerPixel = bmp.storage == BmpStorage::MASKED ? 24 : bmp.fileBits;
    source.layout = source.bitsPerPixel == 24 ? LineLayout::BLUE_FIRST : LineLayout::PALETTE;
    // Until the run plans the lines it delivers, the sides as far as they fit.
    source.srcWidth = static_cast<int16_t>(std::min<uint32_t>(bmp.width, MAX_PLACED_HEIGHT));
    source.srcHeight = static_cast<int16_t>(std::min<uint32_t>(bmp.height, MAX_PLACED_HEIGHT));
}

} // namespace

Status readBmpHeader(Platform& platform, InputFile& file, SourceInfo& source, BmpFormat& bmp)
{
    source.fileBase = 0;
    if (!hasSignature(platform, file)) {
        source.fileBase = BMP_PREFIX_BYTES;
        if (!seekInput(platform, file, BMP_PREFIX_BYTES) || !hasSignature(platform, file))
            return fail(RunError::NOT_A_BMP, file.name);
    }
    return readBmpFields(platform, file, source, bmp);
}

Status readBmpFields(Platform& platform, InputFile& file, SourceInfo& source, BmpFormat& bmp)
{
    const std::string& inputName = file.name;
    // A file that ends inside the headers or the palette is refused at the
    // first read that comes up short.
    const Status truncated = fail(RunError::ABNORMAL_END, inputName);
    uint8_t header[MAX_INFO_HEADER_BYTES] = {};
    uint8_t fileFields[FILE_HEADER_BYTES - 2] = {};
    if (!readBytes(platform, file, fileFields, sizeof fileFields) || !readBytes(platform, file, header, 4))
        return truncated;
    source.dataOffset = littleEndian(fileFields + 8, 4);
    const uint32_t headerBytes = headerSizeOf(littleEndian(header, 4));
    if (headerBytes == 0)
        return fail(RunError::UNKNOWN_BMP_TYPE, inputName);

    // The compression is judged before the rest of the header is read.
    const uint32_t firstPart = headerBytes == BMP_CORE_HEADER_BYTES ? CORE_FIELDS_BYTES
                                                                    : FIELDS_TO_COMPRESSION_BYTES;
    if (!readBytes(platform, file, header + 4, firstPart - 4))
        return truncated;
    BmpInfo info;
    parseInfoHeader(header, headerBytes, info);
    const uint32_t compression = info.compressionNegative ? BMP_UNCOMPRESSED : info.compression;
    if (!knownCompression(compression))
        return fail(RunError::CANT_DECODE_RLE, inputName);
    if (!readBytes(platform, file, header + firstPart, headerBytes - firstPart))
        return truncated;
    parseInfoHeader(header, headerBytes, info);
    info.compression = compression;

    bmp = BmpFormat{};
    if (!storageOf(compression, info.bitsPerPixel, bmp.storage))
        return fail(compression == BMP_UNCOMPRESSED ? RunError::UNKNOWN_BMP_TYPE : RunError::CANT_DECODE_RLE,
                    inputName);
    if (headerBytes == BMP_CORE_HEADER_BYTES && !plainDepth(info.bitsPerPixel))
        return fail(RunError::UNKNOWN_BMP_TYPE, inputName);

    Status status;
    if (bmp.storage == BmpStorage::MASKED && !(status = readMasks(platform, file, info, bmp)).ok())
        return status;
    if (info.bitsPerPixel <= 8) {
        const uint32_t paletteStart = FILE_HEADER_BYTES + headerBytes + trailingMaskBytes(info);
        PaletteSize size = paletteSizeOf(info, source.dataOffset, paletteStart);
        if (!(status = readPalette(platform, file, info, size, source, bmp)).ok())
            return status;
    }

    if (info.width <= 0 || info.height <= 0 || info.width > MAX_SOURCE_SIDE || info.height > MAX_SOURCE_SIDE)
        return fail(RunError::BAD_PICTURE_SIZE, inputName);
    describeSource(info, source, bmp);
    return {};
}

Status readBmpHeader(Platform& platform, InputFile& file, SourceInfo& source)
{
    BmpFormat bmp;
    return readBmpHeader(platform, file, source, bmp);
}

} // namespace dithra
