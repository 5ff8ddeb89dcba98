#include "input/bmp_info.h"

#include "core/byte_order.h"

namespace dithra {

namespace {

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
        info.width = readLittle16(header + 4);
        info.height = readLittle16(header + 6);
        info.bitsPerPixel = readLittle16(header + 10);
        info.paletteEntryBytes = 3;
        return;
    }
    info.width = static_cast<int32_t>(readLittle32(header + 4));
    setHeight(info, static_cast<int32_t>(readLittle32(header + 8)));
    info.bitsPerPixel = readLittle16(header + 14);
    int32_t compression = static_cast<int32_t>(readLittle32(header + 16));
    info.compressionNegative = compression < 0;
    info.compression = static_cast<uint32_t>(compression);
    info.coloursUsed = readLittle32(header + 32);
    if (headerBytes >= BMP_RGB_MASKS_HEADER_BYTES) {
        info.redMask = readLittle32(header + 40);
        info.greenMask = readLittle32(header + 44);
        info.blueMask = readLittle32(header + 48);
    }
    if (headerBytes >= BMP_ALPHA_MASK_HEADER_BYTES)
        info.alphaMask = readLittle32(header + 52);
    if (headerBytes >= BMP_V4_HEADER_BYTES)
        info.colourSpace = readLittle32(header + 56);
    if (headerBytes >= BMP_V5_HEADER_BYTES) {
        info.profileOffset = readLittle32(header + 112);
        info.profileBytes = readLittle32(header + 116);
    }
}

uint32_t trailingMaskBytes(const BmpInfo& info)
{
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
    info.redMask = readLittle32(bytes);
    info.greenMask = readLittle32(bytes + 4);
    info.blueMask = readLittle32(bytes + 8);
    info.alphaMask = count >= 16 ? readLittle32(bytes + 12) : 0;
}

} // namespace dithra
