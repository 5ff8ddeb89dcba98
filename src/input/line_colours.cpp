/*
 * Unpacks palette indices and brings a line to red, green, blue; colourOf does not compare indices
 * with the entry count, so that is for indicesInPalette to settle first.
 */
#include "input/line_colours.h"

#include <cstring>

namespace dithra {

unsigned paletteIndex(const uint8_t* line, unsigned bits, uint32_t x)
{
    if (bits == 8)
        return line[x];
    // The left pixel has the high half: byte 0xA3 gives 10, then 3.
    if (bits == 4)
        return (x & 1) ? line[x >> 1] & 0x0Fu : line[x >> 1] >> 4;
    // Any other depth is read as 1 bit: x = 10 is bit 5 of byte 1.
    return (line[x >> 3] >> (7 - (x & 7))) & 1u;
}

bool indicesInPalette(const uint8_t* line, unsigned bits, uint32_t width, unsigned entries)
{
    if (entries >= (1u << bits))
        return true;
    for (uint32_t x = 0; x < width; ++x) {
        if (paletteIndex(line, bits, x) >= entries)
            return false;
    }
    return true;
}

const uint8_t* colourOf(const StoredPicture& picture, uint32_t width, const uint8_t* line, uint8_t* rgb)
{
    switch (picture.layout) {
    case LineLayout::PALETTE:
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(rgb + 3 * size_t{x}, picture.paletteRgb[paletteIndex(line, picture.bitsPerPixel, x)], 3);
        return rgb;
    case LineLayout::BLUE_FIRST:
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = line + 3 * size_t{x};
            uint8_t* out = rgb + 3 * size_t{x};
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
        return rgb;
    // The line itself is returned and rgb stays unwritten, so callers must use the returned
    // pointer.
    case LineLayout::RED_FIRST:
        break;
    }
    return line;
}

} // namespace dithra
