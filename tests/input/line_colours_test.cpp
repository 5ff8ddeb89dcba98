// Lines of one colour, at every depth a reader delivers: the first pixel
// repeated, or any one pixel different, wherever it stands (the first
// byte, a whole byte in the middle, the bits of a last, partial byte).
#include "input/line_colours.h"
#include "support/bmp_variants.h"
#include "support/conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

// Pixel x of a line set to value, at the depth.
void setPixel(std::vector<uint8_t>& line, unsigned bits, uint32_t x, unsigned value)
{
    if (bits >= 8) {
        const size_t step = bits / 8;
        for (size_t b = 0; b < step; ++b)
            line[x * step + b] = static_cast<uint8_t>(value + b);
        return;
    }
    const unsigned perByte = 8 / bits;
    const unsigned shift = 8 - bits * (x % perByte + 1);
    const unsigned mask = ((1u << bits) - 1) << shift;
    uint8_t& byte = line[x / perByte];
    byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

TEST(LineColours, ALineIsOfOneColourOnlyWhenEveryPixelIsTheFirst)
{
    for (unsigned bits : {1u, 4u, 8u, 24u, 32u}) {
        const unsigned top = bits >= 8 ? 200 : (1u << bits) - 1;
        for (uint32_t width : {1u, 2u, 7u, 8u, 9u, 17u, 64u, 67u}) {
            for (unsigned value : {0u, top}) {
                std::vector<uint8_t> line((size_t{width} * bits + 7) / 8 + 1, 0);
                for (uint32_t x = 0; x < width; ++x)
                    setPixel(line, bits, x, value);
                // What stands beyond the last pixel does not count.
                line.back() = static_cast<uint8_t>(line.back() ^ (bits >= 8 ? 0x00 : 0x01));
                EXPECT_TRUE(lineOfOneColour(line.data(), bits, width)) << bits << " bits, " << width;
                for (uint32_t odd : {0u, width / 2, width - 1}) {
                    if (width == 1)
                        continue;
                    std::vector<uint8_t> other = line;
                    setPixel(other, bits, odd, value == 0 ? 1 : top - 1);
                    EXPECT_FALSE(lineOfOneColour(other.data(), bits, width))
                        << bits << " bits, " << width << " wide, pixel " << odd;
                }
            }
        }
    }
}

} // namespace

// The checks the reading does on a delivered line: a palette shorter than
// its depth serves the pixels that name its entries, through every path
// of a run (plain and run-length lines, nearest and -q placements), and a
// pixel that names an entry beyond it is refused.
namespace {

TEST(LineColours, ShortPalettesServeThePixelsThatNameThem)
{
    BmpPicture p = paletteBmpPicture(8);
    p.index = [](int x, int y) { return static_cast<uint8_t>((x + y) % 5); };
    BmpVariant v{124, 8, 0, false, 5};
    expectConvertsAs("5 colours used", makeBmpVariant(p, v), {{"REF.bmp", plainBmp(p, 8)}}, "REF.bmp");
    BmpVariant rle{124, 8, 1, false, 5};
    expectConvertsAs("5 colours used, RLE8", makeBmpVariant(p, rle), {{"REF.bmp", plainBmp(p, 8)}}, "REF.bmp");

    BmpPicture beyond = p;
    beyond.index = [](int x, int y) { return static_cast<uint8_t>(x == 3 && y == 20 ? 5 : 1); };
    for (const BmpVariant& short5 : {v, rle}) {
        Outcome refused = convert({{"PIC.bmp", makeBmpVariant(beyond, short5)}}, "PIC.bmp", {"-q"});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.console.find("\a error: Colour outside the palette in PIC.bmp\r\n"), std::string::npos)
            << refused.console;
    }
}

} // namespace

} // namespace dithra::test
