#include "input/line_colours.h"

#include <cstring>

namespace dithra {

unsigned paletteIndex(const uint8_t* line, unsigned bits, uint32_t x)
{
    if (bits == 8)
        return line[x];
    if (bits == 4)
        return (x & 1) ? line[x >> 1] & 0x0Fu : line[x >> 1] >> 4;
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
    case LineLayout::RED_FIRST:
        break;
    }
    return line;
}

bool lineOfOneColour(const uint8_t* line, unsigned bitsPerPixel, uint32_t width)
{
    if (width <= 1)
        return true;
    if (bitsPerPixel >= 8) {
        // Each byte equal to the one a pixel further on.
        const size_t step = bitsPerPixel / 8;
        return std::memcmp(line, line + step, (width - 1) * step) == 0;
    }
    // Whole bytes of the first pixel's value repeated, then the pixels of
    // the last, partial byte.
    const unsigned first = paletteIndex(line, bitsPerPixel, 0);
    const unsigned perByte = 8 / bitsPerPixel;
    const size_t wholeBytes = width / perByte;
    const uint8_t repeated = static_cast<uint8_t>(bitsPerPixel == 1 ? (first != 0 ? 0xFF : 0x00) : first * 0x11);
    if (wholeBytes > 0 && (line[0] != repeated || std::memcmp(line, line + 1, wholeBytes - 1) != 0))
        return false;
    for (uint32_t x = static_cast<uint32_t>(wholeBytes * perByte); x < width; ++x)
        if (paletteIndex(line, bitsPerPixel, x) != first)
            return false;
    return true;
}

} // namespace dithra
