// Whole conversions of small pictures into an 8 x 8 frame, compared byte for
// byte with PCX files worked out by hand from the resampling, sharpening,
// dithering and threshold rules.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

using Level = std::function<uint8_t(int x, int y)>;  // y from the top

// The 128-byte header of a one-bit PCX file of width x height, no band table.
Bytes pcxHeader(unsigned width, unsigned height)
{
    Bytes h(128, 0);
    h[0] = 10;  // manufacturer
    h[1] = 5;   // version
    h[2] = 1;   // run-length encoded
    h[3] = 1;   // one bit per pixel
    h[8] = static_cast<uint8_t>(width - 1);
    h[10] = static_cast<uint8_t>(height - 1);
    h[12] = static_cast<uint8_t>(width);
    h[14] = static_cast<uint8_t>(height);
    h[16] = h[17] = h[18] = 255;  // colour 0 white, colour 1 black
    h[65] = 1;                    // one plane
    h[66] = static_cast<uint8_t>((width + 7) / 8);
    h[68] = 1;                    // palette type
    return h;
}

struct RunCase {
    const char* name;
    bool q0;
    int width;
    int height;
    Level level;
    std::vector<std::string> options;  // after the input name
    Bytes rows;                        // the encoded rows after the header
    std::string phases;                // the console lines after " Mapping "
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// -- The pictures -------------------------------------------------------

// 16 x 16 in 2 x 2 blocks, shrunk by -q to one pixel per block: each
// output level is a / 2 + b / 2 along a line, then the same across two
// lines, every term truncated. Blocks (top row a b, bottom row c d) and
// what they give:
//   W 255 255 / 255 255 -> 254, light    H 255 1 / 255 1   -> 126, dark
//   M 129 128 / 129 128 -> 128, light    K 0 255 / 0 255   -> 126, dark
//   L 127 255 / 127 255 -> 190, light    V 255 255 / 0 0   -> 127, dark
//   T 2 2 / 255 255     -> 128, light
// Output rows 0, 2, 4, 6: W H M K L W H L, bits 01010010 = 52.
// Output rows 1, 3, 5, 7: V T W V T H W M, bits 10010100 = 94.
uint8_t blockPicture(int x, int y)
{
    using Block = std::array<uint8_t, 4>;
    const Block W{255, 255, 255, 255}, H{255, 1, 255, 1}, M{129, 128, 129, 128}, K{0, 255, 0, 255},
        L{127, 255, 127, 255}, V{255, 255, 0, 0}, T{2, 2, 255, 255};
    const std::array<Block, 8> evenRow{W, H, M, K, L, W, H, L};
    const std::array<Block, 8> oddRow{V, T, W, V, T, H, W, M};
    const Block& block = (y / 2) % 2 == 0 ? evenRow[static_cast<size_t>(x / 2)] : oddRow[static_cast<size_t>(x / 2)];
    return block[static_cast<size_t>((y % 2) * 2 + x % 2)];
}

// 0, 255, 0, 255 stretched to 8 positions (sources 0 0 0 1 1 2 2 3, 128ths
// 0 54 109 36 91 18 73 0) gives 0 107 217 183 73 35 145 255: bits
// 11001100. Picked by the nearest rule it would be 0 0 0 255 255 0 0 255.
uint8_t stripesAcross(int x, int) { return x % 2 ? 255 : 0; }
// The same down the picture. From the top line first (Q0) the rows get
// 0 107 217 183 73 35 145 255; from the bottom line first (BMP), whose lines
// are 255 0 255 0, the rows from the bottom get 255 147 37 71 181 219 109 0.
// Either way the rows from the top are dark dark light light dark dark light
// light.
uint8_t stripesDown(int, int y) { return y % 2 ? 255 : 0; }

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

uint8_t checkerboard(int x, int y) { return static_cast<uint8_t>(127 + (x + y) % 2); }

// Black, with a 3 x 3 gray of 100 in the bottom-right corner. Its top-left
// 2 x 2 are the only visited pixels with an error; by hand:
//   (5,5) 100 -> 0, +25 to (6,5) (5,6) (6,6)
//   (6,5) 125 -> 0, +31 to (7,5) (6,6) (7,6)
//   (5,6) 125 -> 0, +31 to (6,6) (5,7) (6,7)
//   (6,6) 187 -> 255, -17 to (7,6) (6,7) (7,7)
// leaving row 5: 0 0 131, row 6: 0 255 114, row 7: 131 114 83 in columns
// 5 to 7, which the threshold makes rows FE, FD and FB.
uint8_t grayCorner(int x, int y) { return x >= 5 && y >= 5 ? 100 : 0; }

const std::string MAP_ONE_DOT = " Mapping .\r\n";
const std::string CODING = " Coding .\r\n";
const std::string DITHERING = " Dithering .\r\n";

class PipelineRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PipelineRun, WritesTheExpectedFile)
{
    const RunCase& c = GetParam();
    MemoryPlatform platform;
    std::string input = c.q0 ? "PIC.Q0" : "PIC.bmp";
    if (c.q0) {
        platform.files[input] = makeQ0(c.width, c.height, [&](int x, int y) {
            uint8_t v = c.level(x, y);
            return Rgb{v, v, v};
        });
        std::string fal = "picture\r\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\r\n";
        platform.files["PIC.fal"] = Bytes(fal.begin(), fal.end());
    } else {
        platform.files[input] = makeGrayBmp(c.width, c.height, c.level);
    }
    std::vector<std::string> params{c.q0 ? "PIC.Q0" : "PIC", "-x8", "-y8", "-p1"};
    params.insert(params.end(), c.options.begin(), c.options.end());

    RunResult result = runWith(platform, params);
    ASSERT_EQ(result.exitCode, 0) << result.console;
    EXPECT_EQ(result.console,
              bannerLine() + " Convert: " + input + " -> PIC.pcx\r\n" + MAP_ONE_DOT + c.phases);
    Bytes expected = pcxHeader(8, 8);
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(platform.files["PIC.pcx"], expected);
}

const Bytes SHRUNK_UPRIGHT{0x52, 0x94, 0x52, 0x94, 0x52, 0x94, 0x52, 0x94};
// Turned right, output row r holds column r of the upright picture, bottom
// row leftmost: 94/52 bit r alternating from the left.
const Bytes SHRUNK_RIGHT{0xAA, 0x55, 0x00, 0xC1, 0xFF, 0x00, 0xAA, 0x55, 0x00};
// Turned left, output row r holds column 7 - r, top row leftmost.
const Bytes SHRUNK_LEFT{0x00, 0xAA, 0x55, 0x00, 0xC1, 0xFF, 0x00, 0xAA, 0x55};
const Bytes ALL_CC{0xC1, 0xCC, 0xC1, 0xCC, 0xC1, 0xCC, 0xC1, 0xCC,
                   0xC1, 0xCC, 0xC1, 0xCC, 0xC1, 0xCC, 0xC1, 0xCC};
const Bytes ALL_33{0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33};
const Bytes BANDS_DARK_FIRST{0xC1, 0xFF, 0xC1, 0xFF, 0x00, 0x00, 0xC1, 0xFF, 0xC1, 0xFF, 0x00, 0x00};
const Bytes BANDS_LIGHT_FIRST{0x00, 0x00, 0xC1, 0xFF, 0xC1, 0xFF, 0x00, 0x00, 0xC1, 0xFF, 0xC1, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineRun,
    ::testing::Values(
        // -q shrinking in both directions, upright and turned, BMP and Q0.
        RunCase{"ShrinkBmp", false, 16, 16, blockPicture, {"-q", "-b"}, SHRUNK_UPRIGHT, CODING},
        RunCase{"ShrinkQ0", true, 16, 16, blockPicture, {"-q", "-b"}, SHRUNK_UPRIGHT, CODING},
        RunCase{"ShrinkBmpRight", false, 16, 16, blockPicture, {"-q", "-b", "-r"}, SHRUNK_RIGHT, CODING},
        RunCase{"ShrinkQ0Right", true, 16, 16, blockPicture, {"-q", "-b", "-r"}, SHRUNK_RIGHT, CODING},
        RunCase{"ShrinkBmpLeft", false, 16, 16, blockPicture, {"-q", "-b", "-l"}, SHRUNK_LEFT, CODING},
        RunCase{"ShrinkQ0Left", true, 16, 16, blockPicture, {"-q", "-b", "-l"}, SHRUNK_LEFT, CODING},
        // -q stretching along the lines: every row 11001100 upright; turned,
        // the rows follow the stretched line (right: from its start down,
        // left: from its start up).
        RunCase{"StretchAlongBmp", false, 4, 4, stripesAcross, {"-q", "-b"}, ALL_CC, CODING},
        RunCase{"StretchAlongQ0Right", true, 4, 4, stripesAcross, {"-q", "-b", "-r"}, BANDS_DARK_FIRST, CODING},
        RunCase{"StretchAlongBmpLeft", false, 4, 4, stripesAcross, {"-q", "-b", "-l"}, BANDS_LIGHT_FIRST, CODING},
        // -q stretching across the lines, both line orders: upright rows
        // dark dark light light ...; turned right the bottom row goes left
        // (00110011), turned left the top row goes left (11001100).
        RunCase{"StretchAcrossBmp", false, 4, 4, stripesDown, {"-q", "-b"}, BANDS_DARK_FIRST, CODING},
        RunCase{"StretchAcrossQ0", true, 4, 4, stripesDown, {"-q", "-b"}, BANDS_DARK_FIRST, CODING},
        RunCase{"StretchAcrossBmpRight", false, 4, 4, stripesDown, {"-q", "-b", "-r"}, ALL_33, CODING},
        RunCase{"StretchAcrossQ0Right", true, 4, 4, stripesDown, {"-q", "-b", "-r"}, ALL_33, CODING},
        RunCase{"StretchAcrossBmpLeft", false, 4, 4, stripesDown, {"-q", "-b", "-l"}, ALL_CC, CODING},
        RunCase{"StretchAcrossQ0Left", true, 4, 4, stripesDown, {"-q", "-b", "-l"}, ALL_CC, CODING},
        // Stretched along and shrunk across at once: 16 equal lines of
        // 0 255 0 255 with pixels 4 times as high as wide. Across, two
        // equal lines halve and add up again (0 106 216 182 72 34 144 254).
        RunCase{"StretchAlongShrinkAcross", false, 4, 16, stripesAcross, {"-q", "-b", "-p4"}, ALL_CC, CODING},
        // -s before the threshold.
        RunCase{"SharpenThenThreshold", false, 8, 8, sharpenPicture, {"-s", "-b"},
                {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x04, 0x00}, " Image sharpening \r\n" + CODING},
        RunCase{"NoSharpening", false, 8, 8, sharpenPicture, {"-b"}, Bytes(8, 0x00), CODING},
        // -b alone: 127 dark, 128 light.
        RunCase{"Threshold", false, 8, 8, checkerboard, {"-b"}, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
                CODING},
        RunCase{"ThresholdQ0", true, 8, 8, checkerboard, {"-b"}, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
                CODING},
        // The defaults dither.
        RunCase{"Dithered", false, 8, 8, grayCorner, {},
                {0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFE, 0xC1, 0xFD, 0xC1, 0xFB},
                DITHERING + CODING},
        RunCase{"DitheredQ0", true, 8, 8, grayCorner, {},
                {0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFE, 0xC1, 0xFD, 0xC1, 0xFB},
                DITHERING + CODING},
        RunCase{"NotDitheredWithB", false, 8, 8, grayCorner, {"-b"},
                {0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF},
                CODING},
        // Sharpened, then dithered. The corner's interior pixels sharpen to
        // (5,5) 300 -> 255, (6,5) 200, (5,6) 200, (6,6) 100 (the black
        // pixels beside them clamp at 0). Dithering: (6,5) 200 -> 255, -13
        // to (7,5) (6,6) (7,6); (5,6) 200 -> 255, -13 to (6,6) (5,7) (6,7);
        // (6,6) 74 -> 0, +18 to (7,6) (6,7) (7,7). Columns 5 to 7 end
        // 255 255 87 / 255 0 105 / 87 105 118: rows F9, FB, FF.
        RunCase{"SharpenedThenDithered", false, 8, 8, grayCorner, {"-s"},
                {0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xF9, 0xC1, 0xFB, 0xC1, 0xFF},
                " Image sharpening \r\n" + DITHERING + CODING}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace

} // namespace dithra::test
