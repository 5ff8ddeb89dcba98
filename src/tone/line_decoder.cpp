/*
 * Turns one stored line of pixels into gray levels by table look-up. buildLineDecoder fills the
 * tables and selects every column, restrictColumns may then narrow that selection, and decodeLine
 * takes the whole-line or the per-column path accordingly. Building again cancels a restriction,
 * so the order is build, restrict, decode. Decoding only reads the decoder, so one decoder serves
 * any number of lines.
 */
#include "tone/line_decoder.h"

#include "core/gray.h"

#include <cstring>

namespace dithra {

namespace {

// Blue, green, red (BMP) or red, green, blue (Q0) at byte 3x. The weights
// and the shift are those of grayOf; spelled out so that the loop over a
// whole line vectorises.
template <bool RedFirst>
inline unsigned rgbGray(const uint8_t* p)
{
    // The weights add up to 8, so the shift by 3 keeps the result within 0 to 255, a valid index
    // into the gamma table. The fraction is cut off: red 200, green 100, blue 50 give 950 >> 3 =
    // 118.
    unsigned red = RedFirst ? p[0] : p[2];
    unsigned blue = RedFirst ? p[2] : p[0];
    return (2u * red + 5u * p[1] + blue) >> 3;
}

// The counts are copied out first: a store through gray may alias the
// decoder, which would keep the compiler from knowing the trip count; and
// a size_t index makes 3 x a plain stride.
template <bool RedFirst, bool Identity>
void decodeRgbAll(const LineDecoder& d, const uint8_t* raw, uint8_t* gray)
{
    const size_t width = d.width;
    for (size_t x = 0; x < width; ++x) {
        unsigned g = rgbGray<RedFirst>(raw + 3 * x);
        gray[x] = Identity ? static_cast<uint8_t>(g) : d.gamma[g];
    }
}

template <bool RedFirst, bool Identity>
void decodeRgbColumns(const LineDecoder& d, const uint8_t* raw, uint8_t* gray)
{
    const unsigned count = d.columnCount;
    for (unsigned i = 0; i < count; ++i) {
        unsigned x = d.columns[i];
        unsigned g = rgbGray<RedFirst>(raw + 3 * x);
        gray[x] = Identity ? static_cast<uint8_t>(g) : d.gamma[g];
    }
}

void decodeAll(const LineDecoder& d, const uint8_t* raw, uint8_t* gray)
{
    const unsigned width = d.width;
    // Tested before the depth: a red-first line is read as three bytes per pixel whatever
    // bitsPerPixel holds.
    if (d.redFirst) {
        if (d.gammaIsIdentity)
            decodeRgbAll<true, true>(d, raw, gray);
        else
            decodeRgbAll<true, false>(d, raw, gray);
        return;
    }
    switch (d.bitsPerPixel) {
    case 24:
        if (d.gammaIsIdentity)
            decodeRgbAll<false, true>(d, raw, gray);
        else
            decodeRgbAll<false, false>(d, raw, gray);
        return;
    case 8:
        for (unsigned x = 0; x < width; ++x)
            gray[x] = d.level[raw[x]];
        return;
    case 4:
        // Width 5 reads bytes 0 to 2 and writes 6 levels, so gray needs room for the rounded-up
        // count. The width must be at least 1, since width - 1 is unsigned.
        for (unsigned i = 0; i <= (width - 1) >> 1; ++i)
            std::memcpy(gray + 2 * i, d.nibbleLevels[raw[i]], 2);
        return;
    default:  // 1 bit, most significant bit leftmost
        for (unsigned i = 0; i <= (width - 1) >> 3; ++i)
            std::memcpy(gray + 8 * i, d.bitLevels[raw[i]], 8);
        return;
    }
}

void decodeColumns(const LineDecoder& d, const uint8_t* raw, uint8_t* gray)
{
    const unsigned count = d.columnCount;
    if (d.redFirst) {
        if (d.gammaIsIdentity)
            decodeRgbColumns<true, true>(d, raw, gray);
        else
            decodeRgbColumns<true, false>(d, raw, gray);
        return;
    }
    switch (d.bitsPerPixel) {
    case 24:
        if (d.gammaIsIdentity)
            decodeRgbColumns<false, true>(d, raw, gray);
        else
            decodeRgbColumns<false, false>(d, raw, gray);
        return;
    case 8:
        for (unsigned i = 0; i < count; ++i)
            gray[d.columns[i]] = d.level[raw[d.columns[i]]];
        return;
    case 4:
        for (unsigned i = 0; i < count; ++i) {
            unsigned x = d.columns[i];
            // Levels stay at their source column instead of being packed together. Pixel 5 comes
            // from byte 2, entry 1, the low nibble.
            gray[x] = d.nibbleLevels[raw[x >> 1]][x & 1];
        }
        return;
    default:
        for (unsigned i = 0; i < count; ++i) {
            unsigned x = d.columns[i];
            gray[x] = d.bitLevels[raw[x >> 3]][x & 7];
        }
        return;
    }
}

} // namespace

void buildLineDecoder(LineDecoder& decoder, const SourceInfo& source, const GammaTable& gammaTable)
{
    decoder.width = static_cast<unsigned>(source.srcWidth);
    decoder.bitsPerPixel = source.bitsPerPixel;
    decoder.redFirst = source.layout == LineLayout::RED_FIRST;
    decoder.gammaIsIdentity = true;
    for (unsigned i = 0; i < 256; ++i) {
        decoder.gamma[i] = gammaTable[i];
        decoder.gammaIsIdentity = decoder.gammaIsIdentity && gammaTable[i] == i;
        // Gamma is already folded in here, so the palette paths need neither a second look-up nor
        // the identity flag.
        decoder.level[i] = gammaTable[source.paletteGray[i]];
    }
    for (unsigned b = 0; b < 256; ++b) {
        decoder.nibbleLevels[b][0] = decoder.level[b >> 4];
        decoder.nibbleLevels[b][1] = decoder.level[b & 0x0F];
        // Entry 0 is the leftmost pixel, bit 7: byte 0x80 gives level[1] there and level[0] in the
        // other seven.
        for (unsigned k = 0; k < 8; ++k)
            decoder.bitLevels[b][k] = decoder.level[(b >> (7 - k)) & 1];
    }
    decoder.allColumns = true;
    decoder.columnCount = 0;
}

void restrictColumns(LineDecoder& decoder, const uint16_t* sourceXMap, unsigned count)
{
    unsigned n = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Comparing with the last kept column is enough because equal entries are adjacent: 0, 0,
        // 1, 3, 3 leaves 0, 1, 3. The distinct columns must fit the columns array.
        if (n == 0 || sourceXMap[i] != decoder.columns[n - 1])
            decoder.columns[n++] = sourceXMap[i];
    }
    decoder.columnCount = static_cast<uint16_t>(n);
    // The kept columns are distinct, so as many as the line is wide means all of them, and the
    // faster whole-line loops can stay in use.
    decoder.allColumns = n >= decoder.width;
}

void decodeLine(const LineDecoder& decoder, const uint8_t* rawLine, uint8_t* grayLine)
{
    if (decoder.allColumns)
        decodeAll(decoder, rawLine, grayLine);
    else
        decodeColumns(decoder, rawLine, grayLine);
}

} // namespace dithra
