// The output frame: size and place of the picture, the too-small and memory
// limits, and the values the packing and the writer take from them.
#include "geometry/geometry.h"
#include "input/input_file.h"

#include "support/memory_platform.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra {
namespace {

// Builds settings and a source size from small tables, passes them to computeGeometry, checkMemory
// or a whole conversion, and compares the results with numbers worked out by hand. An Options
// value starts at the defaults, with() changes the few fields a case is about, and settingsFor()
// copies them into the ConversionSettings that the code under test takes. The direct tests fill a
// Geometry and read it back. The whole runs at the end go through a MemoryPlatform, where the
// files and the free memory are plain data that the test sets.
struct Options {
    // Multiplies the source's width to height ratio: 640 / 480 x 1.2 = 1.6, half the 3.2 of a 640
    // x 200 frame, so the default picture is 320 columns wide.
    double pixelAspect = 1.2;
    uint16_t outWidth = 640;
    uint16_t outHeight = 200;
    bool rotate = false;
    // The table sets this together with rotate; the direction of the turn does not change the
    // expected sizes.
    bool rotateRight = false;
    bool trim = false;
    bool originalSize = false;
};

// Settings that have no field in Options keep the values a new ConversionSettings starts with.
ConversionSettings settingsFor(const Options& options)
{
    ConversionSettings settings;
    settings.pixelAspect = options.pixelAspect;
    settings.outWidth = options.outWidth;
    settings.outHeight = options.outHeight;
    settings.rotate = options.rotate;
    settings.rotateRight = options.rotateRight;
    settings.trim = options.trim;
    settings.originalSize = options.originalSize;
    return settings;
}

// The sizes are narrowed to signed 16 bits, so a case must not go above 32767; the largest here is
// 1024.
SourceInfo sourceOf(int width, int height)
{
    SourceInfo source;
    source.srcWidth = static_cast<int16_t>(width);
    source.srcHeight = static_cast<int16_t>(height);
    return source;
}

struct FitCase {
    // Becomes part of the test's name, where GoogleTest takes letters, digits and underscores and
    // wants no duplicates; hence Aspect0_5 and not 0.5.
    std::string name;
    int srcWidth;
    int srcHeight;
    Options options;
    // From here on the fields are expected results. The image is the scaled picture, the frame is
    // the page around it, and the offsets are the left and top margins between them.
    uint16_t imageWidth;
    uint16_t imageHeight;
    uint16_t frameWidth;
    uint16_t frameHeight;
    uint16_t offsetX;
    uint16_t offsetY;
};

// Takes a plain function pointer, so a lambda passed here must not capture anything. The change is
// made to a fresh default Options, which keeps the cases independent of each other.
Options with(void (*change)(Options&))
{
    Options options;
    change(options);
    return options;
}

// When width / height x aspect is below the frame's own ratio, the picture fills the height,
// otherwise the width. Wide1024x256 has 4 x 1.2 = 4.8 against 3.2, so it gets 640 columns and 640
// / 4.8 = 133 rows, with (200 - 133) / 2 = 33 rows above. A turn swaps the source sides first: 480
// / 640 x 1.2 = 0.9 gives 180 columns.
const std::vector<FitCase> FIT_CASES = {
    {"Default640x480", 640, 480, {}, 320, 200, 640, 200, 160, 0},
    {"Wide1024x256", 1024, 256, {}, 640, 133, 640, 200, 0, 33},
    {"Trim", 640, 480, with([](Options& o) { o.trim = true; }), 320, 200, 320, 200, 0, 0},
    {"Height480", 640, 480, with([](Options& o) { o.outHeight = 480; }), 640, 400, 640, 480, 0, 40},
    {"Aspect0_5", 640, 480, with([](Options& o) { o.pixelAspect = 0.5; }), 133, 200, 640, 200, 253, 0},
    {"RotateLeft", 640, 480, with([](Options& o) { o.rotate = true; }), 180, 200, 640, 200, 230, 0},
    {"RotateRight", 640, 480, with([](Options& o) { o.rotate = o.rotateRight = true; }), 180, 200, 640, 200, 230, 0},
    // Equal ratios take the full width.
    {"EqualRatios", 640, 200, with([](Options& o) { o.pixelAspect = 1; }), 640, 200, 640, 200, 0, 0},
    {"OriginalCut", 800, 600, with([](Options& o) { o.originalSize = true; }), 640, 480, 640, 480, 0, 0},
    {"OriginalSmall", 100, 50, with([](Options& o) { o.originalSize = true; }), 100, 50, 100, 50, 0, 0},
    {"OriginalRotated", 300, 600, with([](Options& o) { o.originalSize = o.rotate = true; }), 600, 300, 600, 300, 0, 0},
    // -o ignores the aspect and the frame asked for.
    {"OriginalIgnoresFrame", 100, 50,
     with([](Options& o) { o.originalSize = true; o.pixelAspect = 3; o.outWidth = 20; o.outHeight = 10; }),
     100, 50, 100, 50, 0, 0},
    // 200 x 9 / 16 is exactly 112.5: the half goes up, and the odd margin
    // of 527 leaves the extra pixel on the right.
    {"HalfRoundsUp", 9, 16, with([](Options& o) { o.pixelAspect = 1; }), 113, 200, 640, 200, 263, 0},
};

class FitTable : public testing::TestWithParam<FitCase> {};

TEST_P(FitTable, PlacesThePictureInTheFrame)
{
    const FitCase& c = GetParam();
    ConversionSettings settings = settingsFor(c.options);
    Geometry geometry;
    Status status = computeGeometry(settings, sourceOf(c.srcWidth, c.srcHeight), geometry);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(geometry.imageWidth, c.imageWidth);
    EXPECT_EQ(geometry.imageHeight, c.imageHeight);
    // The frame is read from the geometry and not from the settings, because trim and original
    // size shrink it: Trim asks for 640 columns and ends with 320.
    EXPECT_EQ(geometry.outWidth, c.frameWidth);
    EXPECT_EQ(geometry.outHeight, c.frameHeight);
    EXPECT_EQ(geometry.offsetX, c.offsetX);
    EXPECT_EQ(geometry.offsetY, c.offsetY);
}

// The last argument replaces GoogleTest's running index by the case's name, as in
// Geometry/FitTable.PlacesThePictureInTheFrame/Trim.
INSTANTIATE_TEST_SUITE_P(Geometry, FitTable, testing::ValuesIn(FIT_CASES),
                         [](const testing::TestParamInfo<FitCase>& param) { return param.param.name; });

struct TooSmallCase {
    // Free text, since it is printed with a failure and is not part of a test name.
    std::string name;
    int srcWidth;
    int srcHeight;
    Options options;
};

// Either side below 8 is enough for a refusal, whichever side the scaling fills. 1000 x 10 has the
// ratio 120, so 640 columns leave 640 / 120 = 5 rows. With 7 columns the wide and square sources
// fill the width and stay at 7, while the tall one has the ratio 0.012 and gets 200 x 0.012 = 2
// columns. With the original size the source's own sides count, after the turn.
TEST(Geometry, RefusesPicturesBelowEightPixels)
{
    const std::vector<TooSmallCase> cases = {
        {"1000x10 is 5 rows high", 1000, 10, {}},
        {"-x7 with a wide source", 640, 480, with([](Options& o) { o.outWidth = 7; })},
        {"-x7 with a tall source", 10, 1000, with([](Options& o) { o.outWidth = 7; })},
        {"-x7 with a square source", 100, 100, with([](Options& o) { o.outWidth = 7; })},
        {"-o with 7 columns", 7, 100, with([](Options& o) { o.originalSize = true; })},
        {"-o -l with 7 lines", 100, 7, with([](Options& o) { o.originalSize = o.rotate = true; })},
    };
    for (const TooSmallCase& c : cases) {
        ConversionSettings settings = settingsFor(c.options);
        Geometry geometry;
        Status status = computeGeometry(settings, sourceOf(c.srcWidth, c.srcHeight), geometry);
        EXPECT_EQ(status.error, RunError::TOO_SMALL_OUTPUT) << c.name;
    }
}

TEST(Geometry, EightPixelsAreEnough)
{
    // The frame width of 7 would be refused if it counted; with the original size it must not.
    ConversionSettings settings = settingsFor(with([](Options& o) { o.originalSize = true; o.outWidth = 7; }));
    Geometry geometry;
    ASSERT_TRUE(computeGeometry(settings, sourceOf(8, 8), geometry).ok());
    EXPECT_EQ(geometry.imageWidth, 8);
    EXPECT_EQ(geometry.imageHeight, 8);
    EXPECT_EQ(geometry.lastByteIndex, 0);
}

TEST(Geometry, TooSmallMessageAndExitCode)
{
    ErrorText text = errorText(RunError::TOO_SMALL_OUTPUT);
    EXPECT_EQ(text.message, " error: Too small output size");
    EXPECT_EQ(text.exitCode, 2);
}

// The index is that of the byte holding the last pixel at eight pixels a byte, (width - 1) / 8
// rounded down: 104 gives 103 / 8 = 12 and 105 gives 104 / 8 = 13. The cases stand on both sides
// of that step.
TEST(Geometry, LastByteIndexFollowsTheFrameWidth)
{
    struct Case {
        int srcWidth;
        Options options;
        uint16_t lastByteIndex;
    };
    const std::vector<Case> cases = {
        {640, {}, 79},                                                    // frame 640
        {640, with([](Options& o) { o.trim = true; }), 39},               // frame 320
        {100, with([](Options& o) { o.originalSize = true; }), 12},       // frame 100
        {101, with([](Options& o) { o.originalSize = true; }), 12},       // frame 101
        {104, with([](Options& o) { o.originalSize = true; }), 12},       // frame 104
        {105, with([](Options& o) { o.originalSize = true; }), 13},       // frame 105
        {8, with([](Options& o) { o.originalSize = true; }), 0},          // frame 8
    };
    for (const Case& c : cases) {
        ConversionSettings settings = settingsFor(c.options);
        Geometry geometry;
        ASSERT_TRUE(computeGeometry(settings, sourceOf(c.srcWidth, 480), geometry).ok());
        EXPECT_EQ(geometry.lastByteIndex, c.lastByteIndex) << "frame " << settings.outWidth;
    }
}

// Frames lower than 200 rows still count as 200 here, while the picture keeps the height asked
// for. Above that the last row is the height less one, so 201 is the first height to move it. The
// height 8 also gives a picture 8 columns wide, just at the size limit.
TEST(Geometry, LastRowIsAtLeast199)
{
    struct Case {
        uint16_t outHeight;
        uint16_t lastRow;
    };
    // A square source leaves the full frame height to the picture.
    for (Case c : std::vector<Case>{{8, 199}, {100, 199}, {200, 199}, {201, 200}, {480, 479}}) {
        ConversionSettings settings = settingsFor(with([](Options& o) { o.pixelAspect = 1; }));
        settings.outHeight = c.outHeight;
        Geometry geometry;
        ASSERT_TRUE(computeGeometry(settings, sourceOf(100, 100), geometry).ok());
        EXPECT_EQ(geometry.imageHeight, c.outHeight);
        EXPECT_EQ(geometry.lastRow, c.lastRow) << "height " << c.outHeight;
    }
}

// A row costs 640 bytes and the reserve is 48000: 200 x 640 + 48000 = 176000, and one more row
// makes 176640. The function takes a number of rows, not the index of the last one.
TEST(Geometry, MemoryNeedIsCanvasRowsPlusReserve)
{
    EXPECT_EQ(memoryNeed(200), 176000u);
    EXPECT_EQ(memoryNeed(201), 176640u);
    EXPECT_EQ(memoryNeed(480), 355200u);
}

// Need and free memory may be equal; one byte less fails. The last case offers what 200 rows need
// to a canvas of 480, so the check has to follow lastRow.
TEST(Geometry, MemoryCheckComparesWithTheFreeMemory)
{
    struct Case {
        uint16_t lastRow;
        uint64_t freeBytes;
        bool enough;
    };
    const std::vector<Case> cases = {
        {199, 176000, true}, {199, 175999, false}, {479, 355200, true}, {479, 355199, false},
        {479, 176000, false},
    };
    for (const Case& c : cases) {
        MemoryPlatform platform;
        platform.freeBytes = c.freeBytes;
        Geometry geometry;
        // The one field set by hand: the check needs no computed picture, and lastRow 199 stands
        // for 200 rows.
        geometry.lastRow = c.lastRow;
        Status status = checkMemory(platform, geometry);
        EXPECT_EQ(status.ok(), c.enough) << c.lastRow << " rows, " << c.freeBytes << " free";
        if (!c.enough) {
            EXPECT_EQ(status.error, RunError::NOT_ENOUGH_MEMORY);
        }
    }
    ErrorText text = errorText(RunError::NOT_ENOUGH_MEMORY);
    EXPECT_EQ(text.message, " error: Not enough memory / use -t or -y(smaller)");
    EXPECT_EQ(text.exitCode, 1);
}

TEST(Geometry, FrameIsKeptWithoutTrimOrOriginalSize)
{
    ConversionSettings settings = settingsFor(with([](Options& o) { o.outWidth = 300; o.outHeight = 150; }));
    Geometry geometry;
    ASSERT_TRUE(computeGeometry(settings, sourceOf(640, 480), geometry).ok());
    // srcRatio 1.6 < 2: 150 x 1.6 = 240 columns, centred in 300.
    EXPECT_EQ(geometry.outWidth, 300);
    EXPECT_EQ(geometry.outHeight, 150);
    EXPECT_EQ(geometry.imageWidth, 240);
    EXPECT_EQ(geometry.imageHeight, 150);
    EXPECT_EQ(geometry.offsetX, 30);
    // Follows the frame and not the picture: 299 / 8 = 37, where the 240 columns of the picture
    // would give 29.
    EXPECT_EQ(geometry.lastByteIndex, 37);
}

// Whole runs: the limits end the run before the summary line, and the
// memory need follows the frame as -t and -o leave it.
TEST(GeometryRun, LimitsInAWholeRun)
{
    // A whole run puts the bell character before the message and a carriage return and line feed
    // after it; errorText() returns the bare message.
    const std::string tooSmall = "\x07 error: Too small output size\r\n";
    const std::string noMemory = "\x07 error: Not enough memory / use -t or -y(smaller)\r\n";
    struct Case {
        std::string name;
        int width, height;
        std::vector<std::string> params;
        // The size cases get 1 GiB, so that memory cannot be what stops them.
        uint64_t freeBytes;
        int exitCode;
        std::string error;  // empty: the run converts
    };
    // The pairs one byte apart show which row count reached the memory check. 400 rows need 400 x
    // 640 + 48000 = 304000 bytes, far below the 355200 of the untrimmed 480, so the trimming has
    // to come before the check. With -o the 48 rows count as 200, and -y480 has no effect.
    const std::vector<Case> cases = {
        {"1000x10", 1000, 10, {}, 1u << 30, 2, tooSmall},
        {"-x7", 64, 48, {"-x7"}, 1u << 30, 2, tooSmall},
        {"200 rows, just enough", 64, 48, {}, 176000, 0, ""},
        {"200 rows, one byte short", 64, 48, {}, 175999, 1, noMemory},
        {"100 rows still need 200", 64, 48, {"-y100"}, 175999, 1, noMemory},
        {"480 rows", 64, 48, {"-y480"}, 355199, 1, noMemory},
        {"480 rows, enough", 64, 48, {"-y480"}, 355200, 0, ""},
        // 64 x 48 in 640 x 480: 640 x 400, trimmed to 400 rows.
        {"-y480 -t leaves 400 rows", 64, 48, {"-y480", "-t"}, 304000, 0, ""},
        {"-y480 -t short", 64, 48, {"-y480", "-t"}, 303999, 1, noMemory},
        {"-o keeps 48 rows", 64, 48, {"-y480", "-o"}, 176000, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform platform;
        platform.freeBytes = c.freeBytes;
        platform.files["PIC.bmp"] = test::makeGrayBmp(c.width, c.height, [](int, int) { return uint8_t{255}; });
        std::vector<std::string> params = c.params;
        // The input name goes before the options; the run adds .bmp to find it and .pcx for the
        // result.
        params.insert(params.begin(), "PIC");
        test::RunResult result = test::runWith(platform, params);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.console;
        if (!c.error.empty()) {
            // The comparison covers the whole console text, so any extra line between the banner
            // and the error fails the case.
            EXPECT_EQ(result.console, test::bannerLine() + c.error);
            EXPECT_EQ(platform.files.count("PIC.pcx"), 0u);
        } else {
            EXPECT_EQ(platform.files.count("PIC.pcx"), 1u);
        }
    }
}

} // namespace
} // namespace dithra
