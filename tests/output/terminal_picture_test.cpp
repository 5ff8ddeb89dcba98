#include "output/terminal_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// A picture drawn as text: '#' black, anything else white; all rows as wide
// as the first.
struct DrawnPicture {
    std::vector<uint8_t> bytes;
    MonoPicture picture;
};

DrawnPicture draw(const std::vector<std::string>& rows)
{
    DrawnPicture drawn;
    unsigned width = static_cast<unsigned>(rows.front().size());
    size_t rowBytes = (width + 7) / 8;
    drawn.bytes.assign(rows.size() * rowBytes, 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < width; ++x)
            if (rows[y][x] == '#')
                drawn.bytes[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    drawn.picture = {drawn.bytes.data(), width, static_cast<unsigned>(rows.size()), rowBytes};
    return drawn;
}

const std::string SIXEL_START = "\x1bP0;1q\"1;1;";
const std::string SIXEL_COLOURS = "#0;2;100;100;100#1;2;0;0;0";
const std::string SIXEL_END = "\x1b\\";

} // namespace

TEST(Sixel, StretchesFiveRowsToSix)
{
    EXPECT_EQ(stretchedRows(5), 6u);
    EXPECT_EQ(stretchedRows(200), 240u);
}

struct SixelCase {
    const char* name;
    std::vector<std::string> rows;
    std::string expected;
};

void PrintTo(const SixelCase& c, std::ostream* out)
{
    *out << c.name;
}

class SixelEncoding : public testing::TestWithParam<SixelCase> {};

TEST_P(SixelEncoding, GivesTheExactImage)
{
    DrawnPicture drawn = draw(GetParam().rows);
    EXPECT_EQ(encodeSixel(drawn.picture), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SixelEncoding,
    testing::Values(
        // Screen rows 0 to 5 come from picture rows 0, 1, 2, 3, 4, 4.
        // Column 0 is black in screen rows 0, 4, 5: 63 + 1 + 16 + 32 = 'p';
        // white in 1, 2, 3: 63 + 2 + 4 + 8 = 'M'.
        SixelCase{"OneBand", {"#..", ".#.", "..#", "...", "###"},
                  SIXEL_START + "3;6" + SIXEL_COLOURS + "#0MLJ$#1pqs" + SIXEL_END},
        // Rows 0 to 4 fill the first band black (no white pass); rows 5 to 9
        // fill the second: "!5?" repeats the empty sixel, three '~' stay
        // spelt out, and the black pass stops after its last painted column.
        SixelCase{"TwoBandsWithRepeats",
                  {"########", "########", "########", "########", "########",
                   "#####...", "#####...", "#####...", "#####...", "#####..."},
                  SIXEL_START + "8;12" + SIXEL_COLOURS + "#1!8~-#0!5?~~~$#1!5~" + SIXEL_END}),
    [](const testing::TestParamInfo<SixelCase>& param) { return std::string(param.param.name); });

TEST(Sixel, ThePalmtopScreenIs640By240ScreenPixelsInFortyBands)
{
    std::vector<uint8_t> rows(200 * 80, 0x0F);
    std::string sixel = encodeSixel({rows.data(), 640, 200, 80});
    EXPECT_EQ(sixel.rfind(SIXEL_START + "640;240#", 0), 0u);
    EXPECT_EQ(std::count(sixel.begin(), sixel.end(), '-'), 39);
    // Four white then four black pixels, 80 times, in each full band.
    EXPECT_NE(sixel.find("#0!4~!4?!4~!4?"), std::string::npos);
}

struct FitCase {
    unsigned width, height, columns, rows;
    unsigned dotsWide, dotsHigh;
};

TEST(Braille, FitsTheTerminalWithThePalmtopProportions)
{
    const FitCase cases[] = {
        // 640 x 200 pixels are 640 x 240 square units: 400 dots wide gives
        // 150 high; 160 wide gives 60.
        {640, 200, 200, 60, 400, 150},
        {640, 200, 80, 24, 160, 60},
        // Only 40 dots high: 40 * 640 / 240 = 106.7, rounded to 107 wide.
        {640, 200, 100, 10, 107, 40},
        // Larger than the picture: enlarged. 1000 * 240 / 640 = 375.
        {640, 200, 500, 200, 1000, 375},
        // 4 x 5 pixels are 4 x 6 units.
        {4, 5, 2, 2, 4, 6},
        {16, 10, 2, 1, 4, 3},
        {640, 200, 0, 24, 0, 0},
    };
    for (const FitCase& c : cases) {
        DotSize dots = fitBrailleDots(c.width, c.height, c.columns, c.rows);
        EXPECT_EQ(dots.width, c.dotsWide) << c.width << "x" << c.height << " in " << c.columns << "x" << c.rows;
        EXPECT_EQ(dots.height, c.dotsHigh) << c.width << "x" << c.height << " in " << c.columns << "x" << c.rows;
    }
}

struct BrailleCase {
    const char* name;
    std::vector<std::string> rows;
    unsigned columns, lines;
    std::vector<std::string> expected;
};

void PrintTo(const BrailleCase& c, std::ostream* out)
{
    *out << c.name;
}

class BrailleEncoding : public testing::TestWithParam<BrailleCase> {};

TEST_P(BrailleEncoding, GivesTheExactCharacters)
{
    DrawnPicture drawn = draw(GetParam().rows);
    EXPECT_EQ(encodeBraille(drawn.picture, GetParam().columns, GetParam().lines), GetParam().expected);
}

// The reduced cases: 16 x 10 pixels on 2 x 1 cells are 4 x 3 dots over
// blocks of 4 columns and rows 0-2, 3-5, 6-9.
const std::vector<std::string> DETAIL_PICTURE = {
    ".#..........###.",
    ".#..........#.##",
    ".#...........#.#",
    ".#..........####",
    ".#..........####",
    ".#..........####",
    "....#.......####",
    ".....#......####",
    "......#.....####",
    ".......#....####",
};

std::vector<std::string> negative(std::vector<std::string> rows)
{
    for (std::string& row : rows)
        for (char& pixel : row)
            pixel = pixel == '#' ? '.' : '#';
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BrailleEncoding,
    testing::Values(
        // Enlarged to 4 x 6 dots (rows 0, 0, 1, 2, 3, 4): every dot shows
        // its one pixel. Cell 0 of line 0 has dots (0,0) (0,1) (1,2):
        // bits 0x01 0x02 0x20 = U+2823.
        BrailleCase{"OneDotPerPixel", {"#...", ".#..", "..#.", "...#", "####"}, 2, 2,
                    {"\u2823\u2840", "\u2812\u281A"}},
        // The vertical line (3 of 12 pixels per dot) and the diagonal (4 of
        // 16) stand out against white and stay; the block of 8 black pixels
        // out of 12 beside solid black passes its dither threshold 21/32.
        // Raised: (0,0) (0,1) (1,2) = U+2823; (3,0) (3,1) (3,2) = U+2838.
        BrailleCase{"ThinLinesStay", DETAIL_PICTURE, 2, 1, {"\u2823\u2838"}},
        // White on black: the same lines stay clear.
        BrailleCase{"WhiteLinesStay", negative(DETAIL_PICTURE), 2, 1, {"\u281C\u2807"}},
        // A checkerboard is gray, not black: its share 1/2 raises the dots
        // whose dither value is below 8, (0,0) (2,0) (1,1) (3,1) (0,2) (2,2).
        BrailleCase{"CheckerboardStaysGray",
                    {"#.#.#.#.#.#.#.#.", ".#.#.#.#.#.#.#.#", "#.#.#.#.#.#.#.#.", ".#.#.#.#.#.#.#.#",
                     "#.#.#.#.#.#.#.#.", ".#.#.#.#.#.#.#.#", "#.#.#.#.#.#.#.#.", ".#.#.#.#.#.#.#.#",
                     "#.#.#.#.#.#.#.#.", ".#.#.#.#.#.#.#.#"},
                    2, 1, {"\u2815\u2815"}},
        BrailleCase{"AllWhite", {"................", "................", "................",
                                 "................", "................", "................",
                                 "................", "................", "................",
                                 "................"},
                    2, 1, {"\u2800\u2800"}}),
    [](const testing::TestParamInfo<BrailleCase>& param) { return std::string(param.param.name); });

TEST(Braille, ThePalmtopScreenFillsTheCellsItNeeds)
{
    // 400 x 150 dots: 200 cells wide, 38 lines (the last half used).
    std::vector<uint8_t> rows(200 * 80, 0xFF);
    std::vector<std::string> lines = encodeBraille({rows.data(), 640, 200, 80}, 200, 60);
    ASSERT_EQ(lines.size(), 38u);
    std::string full;
    for (int i = 0; i < 200; ++i)
        full += "\u28FF";
    EXPECT_EQ(lines[0], full);
    std::string half;  // dot rows 148 and 149: the top two of the cell
    for (int i = 0; i < 200; ++i)
        half += "\u281B";
    EXPECT_EQ(lines[37], half);
}

} // namespace dithra::test

namespace dithra {
namespace {

// The put-image picture: words 1, 1, width, height, then the rows.
std::vector<uint8_t> pictureOf(unsigned width, unsigned height, size_t rowBytesGiven)
{
    // Sized once: growing the 8-byte header trips g++ 12's -Warray-bounds
    // at -O3, a false alarm.
    std::vector<uint8_t> picture(8 + rowBytesGiven, 0xAA);
    const uint8_t header[8] = {1, 0, 1, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                               static_cast<uint8_t>(height), static_cast<uint8_t>(height >> 8)};
    std::copy(header, header + 8, picture.begin());
    return picture;
}

TEST(PictureHeader, GivesTheRowsBehindTheHeader)
{
    struct Case {
        const char* name;
        unsigned width;
        unsigned height;
        size_t bytesAfterHeader;
        bool drawn;
        unsigned rows;
        size_t rowBytes;
    };
    const Case cases[] = {
        {"palmtop screen", 640, 200, 200 * 80, true, 200, 80},
        {"fewer rows given than the header says", 640, 200, 10 * 80 + 79, true, 10, 80},
        {"width not a whole byte", 12, 3, 6, true, 3, 2},
        {"zero width", 0, 200, 100, false, 0, 0},
        {"zero height", 640, 0, 100, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> picture = pictureOf(c.width, c.height, c.bytesAfterHeader);
        MonoPicture rows;
        ASSERT_EQ(readPictureHeader(picture.data(), picture.size(), rows), c.drawn) << c.name;
        if (!c.drawn)
            continue;
        EXPECT_EQ(rows.rows, picture.data() + 8) << c.name;
        EXPECT_EQ(rows.width, c.width) << c.name;
        EXPECT_EQ(rows.height, c.rows) << c.name;
        EXPECT_EQ(rows.rowBytes, c.rowBytes) << c.name;
    }
}

TEST(PictureHeader, FewerBytesThanTheHeaderDrawNothing)
{
    std::vector<uint8_t> picture = pictureOf(640, 200, 0);
    MonoPicture rows;
    EXPECT_FALSE(readPictureHeader(picture.data(), 7, rows));
}

} // namespace
} // namespace dithra
