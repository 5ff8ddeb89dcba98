#include "tone/sharpen.h"

#include "support/dot_recorder.h"
#include "support/fixtures.h"
#include "support/frame_runs.h"
#include "support/placed_canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// The dots the phase gives.
std::string sharpen(Placed& placed)
{
    DotRecorder progress;
    std::vector<uint8_t> rawLine(RAW_LINE_BYTES, 0xEE);
    sharpenCanvas(placed.canvas, placed.geometry, rawLine.data(), progress);
    return progress.dots;
}

TEST(Sharpen, FlatAreaKeepsItsLevel)
{
    for (uint8_t level : {uint8_t{0}, uint8_t{1}, uint8_t{100}, uint8_t{254}, uint8_t{255}}) {
        Placed canvas(12, 4, 30, 20, level);
        Placed expected(12, 4, 30, 20, level);
        sharpen(canvas);
        expectCanvas(canvas.canvas, expected.canvas);
    }
}

// One interior pixel (3, 3) of an 8 x 8 image and its four direct
// neighbours; the diagonal neighbours are set to levels that would change
// the result if they counted.
struct PointCase {
    const char* name;
    uint8_t centre, up, down, left, right;
    uint8_t centreAfter;
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class SharpenPoint : public ::testing::TestWithParam<PointCase> {};

TEST_P(SharpenPoint, FiltersFromTheFourDirectNeighbours)
{
    const PointCase& c = GetParam();
    // The neighbours are interior pixels too and get filtered themselves;
    // only the centre is checked here, and the canvas around it keeps the
    // flat base level so that nothing else feeds it.
    const uint8_t base = c.centre;
    std::vector<Pixel> pixels{{3, 3, c.centre}, {3, 2, c.up},   {3, 4, c.down},  {2, 3, c.left},
                              {4, 3, c.right},  {2, 2, 0},      {4, 2, 255},     {2, 4, 255},
                              {4, 4, 0}};
    Placed canvas(40, 60, 8, 8, base, pixels);
    sharpen(canvas);
    EXPECT_EQ(canvas.at(3, 3), c.centreAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharpenPoint,
    ::testing::Values(
        // 5 x 255 = 1275, stored as 255 (not wrapped to 251).
        PointCase{"WhiteAmongBlackClampsAt255", 255, 0, 0, 0, 0, 255},
        // -4 x 255 = -1020, stored as 0 (not wrapped to 4).
        PointCase{"BlackAmongWhiteClampsAt0", 0, 255, 255, 255, 255, 0},
        // 500 - 100 - 100 - 100 - 200 = 0.
        PointCase{"HundredBesideAnEdge", 100, 100, 100, 100, 200, 0},
        // 500 - 90 - 100 - 100 - 100 = 110.
        PointCase{"DarkerAboveBrightens", 100, 90, 100, 100, 100, 110},
        // 600 - 100 - 100 - 100 - 100 = 200.
        PointCase{"BrighterThanItsNeighbours", 120, 100, 100, 100, 100, 200},
        // 300 - 240 - 0 - 0 - 0 = 60: each neighbour counts once.
        PointCase{"OnlyUpperNeighbourLight", 60, 240, 0, 0, 0, 60}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The top and bottom rows, the left and right columns of the image, and
// everything outside it, stay as they were; the last interior row is
// sharpened like the others.
TEST(Sharpen, BorderAndOutsideUntouchedLastInteriorRowSharpened)
{
    // A 10 x 8 image of 100 with an 80 line across row 6 (the last interior
    // row) and a 50 in each border row and column, beside interior pixels.
    std::vector<Pixel> pixels;
    for (unsigned x = 0; x < 10; ++x)
        pixels.push_back({x, 6, 80});
    pixels.push_back({4, 0, 50});
    pixels.push_back({4, 7, 50});
    pixels.push_back({0, 3, 50});
    pixels.push_back({9, 3, 50});
    Placed canvas(5, 100, 10, 8, 100, pixels);
    Placed expected = canvas;
    sharpen(canvas);
    // Row 6, interior columns: 400 - 100 (above) - 80 - 80 - 100 (below) = 40.
    for (unsigned x = 1; x < 9; ++x)
        expected.at(x, 6) = 40;
    // Row 5 over the 80 line: 500 - 100 - 100 - 100 - 80 = 120.
    for (unsigned x = 1; x < 9; ++x)
        expected.at(x, 5) = 120;
    // Beside the 50s: row 1 under (4, 0): 500 - 50 - 300 = 150; column 1
    // beside (0, 3) and column 8 beside (9, 3): 150; row 6 above (4, 7):
    // 400 - 100 - 80 - 80 - 50 = 90.
    expected.at(4, 1) = 150;
    expected.at(1, 3) = 150;
    expected.at(8, 3) = 150;
    expected.at(4, 6) = 90;
    expectCanvas(canvas.canvas, expected.canvas);
}

// Every filter value comes from the unsharpened image: compared with a
// filter applied to a copy, on a random picture.
TEST(Sharpen, EqualsFilteringFromAnUnsharpenedCopy)
{
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> level(0, 255);
    struct Case {
        unsigned left, top, width, height;
    };
    for (const Case& c : {Case{0, 0, 640, 200}, Case{17, 3, 23, 11}, Case{600, 190, 40, 10}}) {
        Placed canvas(c.left, c.top, c.width, c.height, 0);
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x)
                canvas.at(x, y) = static_cast<uint8_t>(level(random));
        const GrayCanvas original = canvas.canvas;
        GrayCanvas expected = original;
        for (unsigned y = c.top + 1; y + 1 < c.top + c.height; ++y) {
            for (unsigned x = c.left + 1; x + 1 < c.left + c.width; ++x) {
                int value = 5 * original.rows[y][x] - original.rows[y - 1][x] - original.rows[y + 1][x] -
                            original.rows[y][x - 1] - original.rows[y][x + 1];
                expected.rows[y][x] = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
            }
        }
        sharpen(canvas);
        expectCanvas(canvas.canvas, expected);
    }
}

// Dots for canvas row numbers that are multiples of 16 among the computed
// rows offsetY + 1 to offsetY + imageHeight - 2.
TEST(Sharpen, ProgressDotsCountCanvasRows)
{
    struct Case {
        unsigned offsetY, imageHeight, dots;
    };
    for (const Case& c : {Case{10, 180, 11}, Case{0, 200, 12}, Case{0, 8, 0}, Case{15, 3, 1},
                          Case{16, 3, 0}, Case{14, 4, 1}, Case{0, 2, 0}}) {
        Placed canvas(0, c.offsetY, 8, c.imageHeight, 0);
        EXPECT_EQ(sharpen(canvas), std::string(c.dots, '.'))
            << "offsetY " << c.offsetY << ", imageHeight " << c.imageHeight;
    }
}

// No interior row: nothing changes, the line is still ended.
TEST(Sharpen, ImageOfTwoRowsIsLeftAsItIs)
{
    Placed canvas(3, 3, 8, 2, 0, {{2, 0, 255}, {5, 1, 90}});
    Placed expected = canvas;
    EXPECT_EQ(sharpen(canvas), "");
    expectCanvas(canvas.canvas, expected.canvas);
}

// In a whole run the sharpening line stands after " Mapping " and before
// " Dithering "; without -s there is none.
TEST(Sharpen, WholeRunWritesItsLineBeforeDithering)
{
    const std::string head = bannerLine() + " Convert: PIC.bmp -> PIC.pcx\r\n Mapping ..\r\n";
    struct Case {
        std::vector<std::string> params;
        std::string console;
    };
    // A 20 x 20 picture in a 20 x 20 frame: rows 1 to 18 are sharpened
    // (dot at 16), rows 0 to 18 dithered (dots at 0 and 16).
    for (const Case& c :
         {Case{{"PIC", "-x20", "-y20", "-p1", "-s"},
               head + " Image sharpening .\r\n Dithering ..\r\n Coding ..\r\n"},
          Case{{"PIC", "-x20", "-y20", "-p1", "-s", "-b"}, head + " Image sharpening .\r\n Coding ..\r\n"},
          Case{{"PIC", "-x20", "-y20", "-p1"}, head + " Dithering ..\r\n Coding ..\r\n"}}) {
        MemoryPlatform platform;
        platform.files["PIC.bmp"] = makeGrayBmp(20, 20, [](int x, int) { return static_cast<uint8_t>(10 * x); });
        RunResult result = runWith(platform, c.params);
        ASSERT_EQ(result.exitCode, 0) << result.console;
        EXPECT_EQ(result.console, c.console);
    }
}

} // namespace

// Whole runs of -s into an 8 x 8 frame: sharpened before the threshold
// and before the dither.
namespace {

// -s: a field of 140 with 135 at (3, 3), which sharpens to
// 675 - 560 = 115 (dark); 130 at (5, 6), the last interior row:
// 650 - 560 = 90 (dark); 135 at (0, 5) on the border stays light. The
// neighbours of the two get 700 - 420 - 135 = 145 or more (light).
uint8_t sharpenPicture(int x, int y)
{
    if ((x == 3 && y == 3) || (x == 0 && y == 5))
        return 135;
    if (x == 5 && y == 6)
        return 130;
    return 140;
}

class SharpenFrameRun : public ::testing::TestWithParam<FrameRun> {};

TEST_P(SharpenFrameRun, WritesTheExpectedFile)
{
    expectFrameRun(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharpenFrameRun,
    ::testing::Values(
        // -s before the threshold.
        FrameRun{"SharpenThenThreshold", false, 8, 8, sharpenPicture, {"-s", "-b"},
                 {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04, 0x00}, SHARPENING_LINE + CODING_LINE},
        FrameRun{"NoSharpening", false, 8, 8, sharpenPicture, {"-b"}, Bytes(8, 0x00), CODING_LINE},
        // Sharpened, then dithered. The corner's interior pixels sharpen to
        // (5,5) 300 -> 255, (6,5) 200, (5,6) 200, (6,6) 100 (the black
        // pixels beside them clamp at 0). Dithering: (6,5) 200 -> 255, -13
        // to (7,5) (6,6) (7,6); (5,6) 200 -> 255, -13 to (6,6) (5,7) (6,7);
        // (6,6) 74 -> 0, +18 to (7,6) (6,7) (7,7). Columns 5 to 7 end
        // 255 255 87 / 255 0 105 / 87 105 118: rows F9, FB, FF.
        FrameRun{"SharpenedThenDithered", false, 8, 8, grayCorner, {"-s"},
                 {0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xF9, 0xC1, 0xFB, 0xC1, 0xFF},
                 SHARPENING_LINE + DITHERING_LINE + CODING_LINE}),
    frameRunName);

} // namespace

} // namespace dithra::test
