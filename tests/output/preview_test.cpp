#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

constexpr size_t HEADER_BYTES = 8;
constexpr size_t ROW_BYTES = 80;
constexpr size_t SCREEN_ROWS = 200;

// What a frame-filling black picture leaves in a screen row: byte x is 0xFF
// inside the frame's first frameBytes bytes, 0 beyond; and on rows from
// frameRows on, 0 everywhere. -n turns every bit over.
Bytes expectedScreen(size_t frameBytes, size_t frameRows, bool negative)
{
    Bytes screen(SCREEN_ROWS * ROW_BYTES, 0);
    for (size_t y = 0; y < SCREEN_ROWS; ++y)
        for (size_t x = 0; x < ROW_BYTES; ++x) {
            bool black = y < frameRows && x < frameBytes;
            screen[y * ROW_BYTES + x] = black != negative ? 0xFF : 0x00;
        }
    return screen;
}

struct PreviewCase {
    const char* name;
    int width, height;              // the black source, shaped like the frame
    std::vector<std::string> options;
    size_t frameBytes, frameRows;   // the frame on the 640 x 200 screen
    bool negative;
};

void PrintTo(const PreviewCase& c, std::ostream* out)
{
    *out << c.name;
}

class PreviewRun : public testing::TestWithParam<PreviewCase> {};

} // namespace

// A source with the frame's proportions (pixels 1.2 times as high as wide)
// fills the frame, so every bit inside it is set and every bit outside it
// clear; the header stays 1, 1, 640, 200 with -n as well.
TEST_P(PreviewRun, HandsTheScreenToTheGraphicsService)
{
    const PreviewCase& c = GetParam();
    MemoryPlatform platform;
    platform.videoMode = 3;
    platform.files["PIC.bmp"] = makeGrayBmp(c.width, c.height, [](int, int) { return uint8_t{0}; });
    std::vector<std::string> params = {"PIC", "-v"};
    params.insert(params.end(), c.options.begin(), c.options.end());

    RunResult result = runWith(platform, params);
    ASSERT_EQ(result.exitCode, 0) << result.console;

    const std::vector<PreviewCall>& calls = platform.previewCalls;
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, PreviewCall::READ_MODE);
    EXPECT_EQ(calls[1].kind, PreviewCall::SET_MODE);
    EXPECT_EQ(calls[1].mode, 6);
    EXPECT_EQ(calls[2].kind, PreviewCall::PUT_IMAGE);
    EXPECT_EQ(calls[3].kind, PreviewCall::WAIT_KEY);
    EXPECT_EQ(calls[4].kind, PreviewCall::SET_MODE);
    EXPECT_EQ(calls[4].mode, 3);

    const PreviewCall& put = calls[2];
    ASSERT_EQ(put.picture.size(), HEADER_BYTES + SCREEN_ROWS * ROW_BYTES);
    EXPECT_EQ(Bytes(put.picture.begin(), put.picture.begin() + HEADER_BYTES),
              (Bytes{0x01, 0x00, 0x01, 0x00, 0x80, 0x02, 0xC8, 0x00}));
    Bytes screen(put.picture.begin() + HEADER_BYTES, put.picture.end());
    EXPECT_EQ(screen, expectedScreen(c.frameBytes, c.frameRows, c.negative));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PreviewRun,
    testing::Values(
        // 64 x 24 is 640 x 240 square units, the 640 x 200 frame.
        PreviewCase{"Default", 64, 24, {}, 80, 200, false},
        PreviewCase{"Negative", 64, 24, {"-n"}, 80, 200, true},
        // 640 x 100 is 640 x 120 units: 64 x 12. Rows 100 to 199 clear,
        // set with -n.
        PreviewCase{"Height100", 64, 12, {"-y100"}, 80, 100, false},
        PreviewCase{"Height100Negative", 64, 12, {"-y100", "-n"}, 80, 100, true},
        // 640 x 480 is 640 x 576 units: 40 x 36. Only rows 0 to 199 show.
        PreviewCase{"Height480", 40, 36, {"-y480"}, 80, 200, false},
        // 320 x 200 is 320 x 240 units: 64 x 48. The right half is clear.
        PreviewCase{"Width320", 64, 48, {"-x320"}, 40, 200, false},
        PreviewCase{"Width320Negative", 64, 48, {"-x320", "-n"}, 40, 200, true}),
    [](const testing::TestParamInfo<PreviewCase>& param) { return std::string(param.param.name); });

TEST(Preview, LeavesTheNamedOutputFileAlone)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = makeGrayBmp(64, 24, [](int x, int) { return static_cast<uint8_t>(x * 4); });
    const Bytes oldOutput = {'o', 'l', 'd'};
    platform.files["OUT.pcx"] = oldOutput;

    RunResult result = runWith(platform, {"PIC", "OUT.pcx", "-v"});
    ASSERT_EQ(result.exitCode, 0) << result.console;
    EXPECT_EQ(platform.opened, std::vector<std::string>{"PIC.bmp"});
    for (FileOp op : platform.operations) {
        EXPECT_NE(op, FileOp::CREATE);
        EXPECT_NE(op, FileOp::WRITE);
    }
    EXPECT_EQ(platform.files.size(), 2u);
    EXPECT_EQ(platform.files["OUT.pcx"], oldOutput);
    EXPECT_EQ(result.console.find(" Convert: "), std::string::npos);
    EXPECT_NE(result.console.find(" View: PIC.bmp\r\n"), std::string::npos);
}

TEST(Preview, PutsBackTheModeItFound)
{
    MemoryPlatform platform;
    platform.videoMode = 7;
    platform.files["PIC.bmp"] = makeGrayBmp(64, 24, [](int, int) { return uint8_t{255}; });
    ASSERT_EQ(runWith(platform, {"PIC", "-v"}).exitCode, 0);
    ASSERT_EQ(platform.previewCalls.size(), 5u);
    EXPECT_EQ(platform.previewCalls[1].mode, 6);
    EXPECT_EQ(platform.previewCalls[4].mode, 7);
}

} // namespace dithra::test
