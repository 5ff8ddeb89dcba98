/*
 * Reads the fields of a bitmap's info header from raw bytes into a BmpInfo. The header's length
 * decides the layout and which fields are present; knownInfoHeader tells whether a length is among
 * the accepted ones. After parseInfoHeader, trailingMaskBytes works out from the parsed values how
 * many bytes of colour masks follow the header, and parseTrailingMasks stores them.
 */
#include "input/bmp_info.h"

namespace dithra {

namespace {

// The least significant byte comes first, so the loop runs from the last byte down: 36 0C gives
// 0C36 hex, or 3,126. count must not exceed 4.
uint32_t field(const uint8_t* bytes, uint32_t offset, uint32_t count)
{
    uint32_t value = 0;
    for (uint32_t i = count; i > 0; --i)
        value = (value << 8) | bytes[offset + i - 1];
    return value;
}

// Takes 64 bits so that the lowest 32-bit height, -2,147,483,648, can be negated.
void setHeight(BmpInfo& info, int64_t height)
{
    info.topDown = height < 0;
    info.height = height < 0 ? -height : height;
}

} // namespace

bool knownInfoHeader(uint32_t headerBytes)
{
    return headerBytes == BMP_CORE_HEADER_BYTES || headerBytes == BMP_WINDOWS_HEADER_BYTES ||
           headerBytes == BMP_RGB_MASKS_HEADER_BYTES || headerBytes == BMP_ALPHA_MASK_HEADER_BYTES ||
           headerBytes == BMP_V4_HEADER_BYTES || headerBytes == BMP_V5_HEADER_BYTES;
}

void parseInfoHeader(const uint8_t* header, uint32_t headerBytes, BmpInfo& info)
{
    info = BmpInfo{};
    info.headerBytes = headerBytes;
    if (headerBytes == BMP_CORE_HEADER_BYTES) {
        info.width = field(header, 4, 2);
        info.height = field(header, 6, 2);
        info.bitsPerPixel = static_cast<uint16_t>(field(header, 10, 2));
        info.paletteEntryBytes = 3;
        return;
    }
    info.width = static_cast<int32_t>(field(header, 4, 4));
    setHeight(info, static_cast<int32_t>(field(header, 8, 4)));
    info.bitsPerPixel = static_cast<uint16_t>(field(header, 14, 2));
    int32_t compression = static_cast<int32_t>(field(header, 16, 4));
    // Noted separately because the unsigned value stored next no longer shows the sign.
    info.compressionNegative = compression < 0;
    info.compression = static_cast<uint32_t>(compression);
    info.coloursUsed = field(header, 32, 4);
    // Longer headers extend the shorter ones at unchanged offsets, so each test adds only the
    // fields beyond the previous length.
    if (headerBytes >= BMP_RGB_MASKS_HEADER_BYTES) {
        info.redMask = field(header, 40, 4);
        info.greenMask = field(header, 44, 4);
        info.blueMask = field(header, 48, 4);
    }
    if (headerBytes >= BMP_ALPHA_MASK_HEADER_BYTES)
        info.alphaMask = field(header, 52, 4);
    if (headerBytes >= BMP_V4_HEADER_BYTES)
        info.colourSpace = field(header, 56, 4);
    if (headerBytes >= BMP_V5_HEADER_BYTES) {
        info.profileOffset = field(header, 112, 4);
        info.profileBytes = field(header, 116, 4);
    }
}

uint32_t trailingMaskBytes(const BmpInfo& info)
{
    // The longer headers hold the masks themselves; only after this one can three or four masks of
    // four bytes follow.
    if (info.headerBytes != BMP_WINDOWS_HEADER_BYTES)
        return 0;
    if (info.compression == BMP_BIT_FIELDS)
        return 12;
    if (info.compression == BMP_ALPHA_BIT_FIELDS)
        return 16;
    return 0;
}

void parseTrailingMasks(const uint8_t* bytes, uint32_t count, BmpInfo& info)
{
    info.redMask = field(bytes, 0, 4);
    info.greenMask = field(bytes, 4, 4);
    info.blueMask = field(bytes, 8, 4);
    // bytes must hold at least 12 bytes; without the fourth mask, alpha is set to 0.
    info.alphaMask = count >= 16 ? field(bytes, 12, 4) : 0;
}

} // namespace dithra
