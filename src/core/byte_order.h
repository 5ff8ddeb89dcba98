// The fields of the files dithra reads and writes, by their byte order:
// low byte first in BMP, ICO, TGA, PCX and RIFF (WebP) headers and the
// palmtop graphics service's picture header; high byte first in PNG
// chunks, QOI and HEIF headers and 16-bit netpbm samples; either, as the
// file says, in EXIF. A byte at a time, so that a field may stand at any
// offset of a buffer.
#pragma once

#include <cstdint>

namespace dithra {

inline uint16_t readLittle16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | unsigned{bytes[1]} << 8);
}

inline uint32_t readLittle32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

inline uint16_t readBig16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(unsigned{bytes[0]} << 8 | bytes[1]);
}

inline uint32_t readBig32(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}

inline void writeLittle16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace dithra
