// The checks the reading does on a delivered line: a palette shorter than
// its depth serves the pixels that name its entries, through every path
// of a run (plain and run-length lines, nearest and -q placements), and a
// pixel that names an entry beyond it is refused.
#include "input/line_colours.h"
#include "support/bmp_variants.h"
#include "support/conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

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
