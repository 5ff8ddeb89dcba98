#include "input/line_colours.h"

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

} // namespace dithra
