#include "tone/dither.h"

#include "app/run.h"
#include "support/dot_recorder.h"
#include "support/fixtures.h"
#include "support/placed_canvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dithra::test {

namespace {

// The dots the phase gives.
std::string dither(Placed& placed)
{
    DotRecorder progress;
    ditherClassic(placed.canvas, placed.geometry, progress);
    return progress.dots;
}


// The pixel under test stands at (6, 6) of an 8 x 8 image, so that its
// three receivers lie in the last column and the last row, which are never
// visited and keep what they receive. Every other pixel is 0 (no error),
// except two witnesses in the last row and column that no visited pixel
// feeds: (5, 7) would be fed by a share to the lower left, (7, 5) by a share
// to the upper right.
struct ShareCase {
    const char* name;
    uint8_t visited;
    uint8_t receiver;
    uint8_t visitedAfter;
    uint8_t receiverAfter;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class DitherReceivers : public ::testing::TestWithParam<ShareCase> {};

TEST_P(DitherReceivers, QuantisesAndFeedsTheThreeReceivers)
{
    const ShareCase& c = GetParam();
    const uint8_t witness = 100;
    Placed canvas(3, 5, 8, 8, 0,
                  {{6, 6, c.visited}, {7, 6, c.receiver}, {6, 7, c.receiver}, {7, 7, c.receiver},
                   {5, 7, witness}, {7, 5, witness}});
    Placed expected(3, 5, 8, 8, 0,
                    {{6, 6, c.visitedAfter}, {7, 6, c.receiverAfter}, {6, 7, c.receiverAfter},
                     {7, 7, c.receiverAfter}, {5, 7, witness}, {7, 5, witness}});
    dither(canvas);
    expectCanvas(canvas.canvas, expected.canvas);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DitherReceivers,
    ::testing::Values(
        ShareCase{"DarkGrayGivesPlus31", 127, 100, 0, 131},
        ShareCase{"LightGrayGivesMinus31", 128, 100, 255, 69},
        ShareCase{"ErrorOf3GivesNothing", 3, 100, 0, 100},
        ShareCase{"ErrorOfMinus3GivesNothing", 252, 100, 255, 100},
        ShareCase{"ErrorOf4GivesOne", 4, 100, 0, 101},
        ShareCase{"ErrorOfMinus4GivesMinusOne", 251, 100, 255, 99},
        ShareCase{"ErrorOf7TruncatesToOne", 7, 100, 0, 101},
        ShareCase{"ErrorOfMinus7TruncatesTowardZero", 248, 100, 255, 99},
        ShareCase{"ClampsAt255", 127, 250, 0, 255},
        ShareCase{"ClampsAt0", 128, 10, 255, 0},
        ShareCase{"BlackStaysBlack", 0, 100, 0, 100},
        ShareCase{"WhiteStaysWhite", 255, 100, 255, 100}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What a clamp cuts off is lost: the clamped receiver, visited next, has
// no error of its own. Pixels (5, 6) and (6, 6) of the second-last row feed
// the last row and column only.
TEST(Dither, CutOffIsNotCarried)
{
    struct Case {
        uint8_t first, second, lastRow;  // (5, 6), (6, 6), and the last row and column
        uint8_t lastAfter5, lastAfter6;  // (5, 7) and (6, 7) afterwards
    };
    // 127 gives 31 to a 250, which is stored as 255 and so has no error; had
    // the 281 been kept, 26 would give 6 to (7, 6), (6, 7) and (7, 7).
    // 128 gives -31 to a 10, which is stored as 0; had -21 been kept, it would
    // give -5 to the same three.
    for (const Case& c : {Case{127, 250, 0, 31, 31}, Case{128, 10, 100, 69, 69}}) {
        std::vector<Pixel> before{{5, 6, c.first}, {6, 6, c.second}};
        std::vector<Pixel> after{{5, 6, c.first < THRESHOLD ? uint8_t{0} : uint8_t{255}},
                                 {6, 6, c.first < THRESHOLD ? uint8_t{255} : uint8_t{0}},
                                 {5, 7, c.lastAfter5}, {6, 7, c.lastAfter6}, {7, 7, c.lastRow},
                                 {7, 6, c.lastRow}};
        for (unsigned x = 0; x < 8; ++x) {
            before.push_back({x, 7, c.lastRow});
            if (x < 5)
                after.push_back({x, 7, c.lastRow});
        }
        for (unsigned y = 0; y < 7; ++y) {
            before.push_back({7, y, c.lastRow});
            after.push_back({7, y, c.lastRow});
        }
        Placed canvas(0, 0, 8, 8, 0, before);
        Placed expected(0, 0, 8, 8, 0, after);
        dither(canvas);
        expectCanvas(canvas.canvas, expected.canvas);
    }
}

TEST(Dither, UniformBlackOrWhiteIsUnchanged)
{
    for (uint8_t level : {uint8_t{0}, uint8_t{255}}) {
        Placed canvas(100, 20, 64, 40, level);
        Placed expected(100, 20, 64, 40, level);
        dither(canvas);
        expectCanvas(canvas.canvas, expected.canvas);
    }
}

// A 3 x 3 image of gray 100, worked by hand (visited pixels: the top-left
// 2 x 2, rows top to bottom, each row left to right):
//   (0,0) 100 -> 0, +25 to (1,0) (0,1) (1,1): 125 125 125
//   (1,0) 125 -> 0, +31 to (2,0) (1,1) (2,1): 131 156 131
//   (0,1) 125 -> 0, +31 to (1,1) (0,2) (1,2): 187 131 131
//   (1,1) 187 -> 255, -17 to (2,1) (1,2) (2,2): 114 114 83
// A row visited right to left, a share to the lower left, or a second pass
// would each give another picture.
TEST(Dither, VisitsRowsTopDownAndColumnsLeftToRight)
{
    Placed canvas(10, 30, 3, 3, 100);
    Placed expected(10, 30, 3, 3, 0,
                    {{2, 0, 131}, {1, 1, 255}, {2, 1, 114}, {0, 2, 131}, {1, 2, 114}, {2, 2, 83}});
    dither(canvas);
    expectCanvas(canvas.canvas, expected.canvas);
}

// The last row and column are left to the threshold with what they received:
// 140 receiving -31 holds 109 (black later), 200 receiving 31 holds 231.
TEST(Dither, LastRowAndColumnKeepGrayPlusShares)
{
    // Both kinds of share together first.
    Placed canvas(0, 0, 8, 8, 0,
                  {{6, 5, 127}, {7, 5, 200}, {6, 6, 128}, {7, 6, 140}, {5, 7, 140}, {6, 7, 140},
                   {7, 7, 200}});
    // (6, 5) 127 -> 0 sends +31: (7, 5) 231, (6, 6) 159, (7, 6) 171.
    // (6, 6) 159 -> 255, error -96, sends -24: (7, 6) 147, (6, 7) 116,
    // (7, 7) 176. (5, 7) has only black feeders and keeps 140.
    Placed expected(0, 0, 8, 8, 0,
                    {{6, 5, 0}, {7, 5, 231}, {6, 6, 255}, {7, 6, 147}, {5, 7, 140}, {6, 7, 116},
                     {7, 7, 176}});
    dither(canvas);
    expectCanvas(canvas.canvas, expected.canvas);

    // The two cases alone: bottom-row 140s under and beside a visited 128
    // (whose share to the right clamps at 0, so its black neighbour gives
    // nothing), and rightmost 200s beside and below a visited 127; the lower
    // one also gets 7 from (6, 3), which the 127 made 31.
    Placed bottom(0, 0, 8, 8, 0, {{3, 6, 128}, {3, 7, 140}, {4, 7, 140}});
    dither(bottom);
    EXPECT_EQ(bottom.at(3, 7), 109);
    EXPECT_EQ(bottom.at(4, 7), 109);
    Placed right(0, 0, 8, 8, 0, {{6, 2, 127}, {7, 2, 200}, {7, 3, 200}});
    dither(right);
    EXPECT_EQ(right.at(7, 2), 231);
    EXPECT_EQ(right.at(7, 3), 238);
}

// Dots stand for canvas row numbers that are multiples of 16, among the
// visited rows offsetY to offsetY + imageHeight - 2.
TEST(Dither, ProgressDotsCountCanvasRows)
{
    struct Case {
        unsigned offsetY, imageHeight, dots;
    };
    for (const Case& c : {Case{10, 180, 11}, Case{0, 200, 13}, Case{16, 2, 1}, Case{17, 16, 0},
                          Case{0, 8, 1}, Case{1, 17, 1}, Case{1, 16, 0}}) {
        Placed canvas(0, c.offsetY, 8, c.imageHeight, 0);
        EXPECT_EQ(dither(canvas), std::string(c.dots, '.'))
            << "offsetY " << c.offsetY << ", imageHeight " << c.imageHeight;
    }
}

// A whole run of an 8 x 8 picture of gray 100 in an 8 x 8 frame.
TEST(Dither, WholeRunDithersByDefaultAndNotWithB)
{
    const std::string head = bannerLine() + " Convert: PIC.bmp -> PIC.pcx\r\n Mapping .\r\n";
    struct Case {
        std::vector<std::string> params;
        std::string console;
        bool dithered;
    };
    for (const Case& c :
         {Case{{"PIC", "-x8", "-y8", "-p1"}, head + " Dithering .\r\n Coding .\r\n", true},
          Case{{"PIC", "-x8", "-y8", "-p1", "-b"}, head + " Coding .\r\n", false}}) {
        MemoryPlatform platform;
        platform.files["PIC.bmp"] = makeGrayBmp(8, 8, [](int, int) { return uint8_t{100}; });
        auto state = std::make_unique<RunState>();
        platform.console.clear();
        int exitCode = runDithra(platform, c.params, *state);
        ASSERT_EQ(exitCode, 0) << platform.console;
        EXPECT_EQ(platform.console, c.console);
        // Dithered: the visited 7 x 7 pixels are black or white. With -b the
        // canvas reaches the packing as the mapping left it.
        for (unsigned y = 0; y < 7; ++y) {
            for (unsigned x = 0; x < 7; ++x) {
                uint8_t level = state->buffers.canvas.rows[y][x];
                if (c.dithered)
                    EXPECT_TRUE(level == 0 || level == 255) << x << "," << y << ": " << int{level};
                else
                    EXPECT_EQ(level, 100) << x << "," << y;
            }
        }
    }
}

} // namespace

} // namespace dithra::test
