#include "tone/line_decoder.h"

#include "common/gray.h"

namespace dithra {

void decodeLine(const SourceInfo& source, bool q0Input, const GammaTable& gammaTable,
                const uint8_t* rawLine, uint8_t* grayLine)
{
    const unsigned width = static_cast<unsigned>(source.srcWidth);
    const uint8_t* palette = source.paletteGray;

    if (q0Input) {  // red, green, blue
        for (unsigned x = 0; x < width; ++x)
            grayLine[x] = gammaTable[grayOf(rawLine[3 * x], rawLine[3 * x + 1], rawLine[3 * x + 2])];
        return;
    }
    switch (source.bitsPerPixel) {
    case 24:  // blue, green, red
        for (unsigned x = 0; x < width; ++x)
            grayLine[x] = gammaTable[grayOf(rawLine[3 * x + 2], rawLine[3 * x + 1], rawLine[3 * x])];
        return;
    case 8:
        for (unsigned x = 0; x < width; ++x)
            grayLine[x] = gammaTable[palette[rawLine[x]]];
        return;
    case 4:
        for (unsigned i = 0; i <= (width - 1) >> 1; ++i) {
            grayLine[2 * i] = gammaTable[palette[rawLine[i] >> 4]];
            grayLine[2 * i + 1] = gammaTable[palette[rawLine[i] & 0x0F]];
        }
        return;
    default:  // 1 bit, most significant bit leftmost
        for (unsigned i = 0; i <= (width - 1) >> 3; ++i) {
            for (unsigned k = 0; k < 8; ++k)
                grayLine[8 * i + k] = gammaTable[palette[(rawLine[i] >> (7 - k)) & 1]];
        }
        return;
    }
}

} // namespace dithra
