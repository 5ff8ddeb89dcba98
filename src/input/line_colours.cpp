#include "input/line_colours.h"

#include <cstring>

namespace dithra {

bool isPalette(const PictureSource& picture)
{
    return (picture.kind == SourceKind::STORED || picture.kind == SourceKind::RLE) &&
           picture.format == SourceFormat::BMP && picture.bmp.fileBits <= 8;
}

unsigned paletteIndex(const uint8_t* line, unsigned bits, uint32_t x)
{
    if (bits == 8)
        return line[x];
    if (bits == 4)
        return (x & 1) ? line[x >> 1] & 0x0Fu : line[x >> 1] >> 4;
    return (line[x >> 3] >> (7 - (x & 7))) & 1u;
}

bool indicesInPalette(const PictureSource& picture, const uint8_t* line)
{
    const unsigned bits = picture.bmp.fileBits;
    if (picture.bmp.paletteEntries >= (1u << bits))
        return true;
    for (uint32_t x = 0; x < picture.width; ++x) {
        if (paletteIndex(line, bits, x) >= picture.bmp.paletteEntries)
            return false;
    }
    return true;
}

const uint8_t* colourOf(const PictureSource& picture, const uint8_t* line, uint8_t* rgb)
{
    const uint32_t width = picture.width;
    if (isPalette(picture)) {
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(rgb + 3 * size_t{x}, picture.bmp.paletteRgb[paletteIndex(line, picture.bmp.fileBits, x)], 3);
        return rgb;
    }
    if (picture.format == SourceFormat::BMP) {  // blue first
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = line + 3 * size_t{x};
            uint8_t* out = rgb + 3 * size_t{x};
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
        return rgb;
    }
    return line;  // Q0, PNG and JPEG lines are red first already
}

} // namespace dithra
