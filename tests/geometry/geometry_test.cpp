// The output frame: size and place of the picture, the too-small and memory
// limits, and the values the packing and the writer take from them.
#include "geometry/geometry.h"
#include "input/input_file.h"

#include "support/fixtures.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace dithra {
namespace {

struct Options {
    double pixelAspect = 1.2;
    uint16_t outWidth = 640;
    uint16_t outHeight = 200;
    bool rotate = false;
    bool rotateRight = false;
    bool trim = false;
    bool originalSize = false;
};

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

SourceInfo sourceOf(int width, int height)
{
    SourceInfo source;
    source.srcWidth = static_cast<int16_t>(width);
    source.srcHeight = static_cast<int16_t>(height);
    return source;
}

struct FitCase {
    std::string name;
    int srcWidth;
    int srcHeight;
    Options options;
    uint16_t imageWidth;
    uint16_t imageHeight;
    uint16_t frameWidth;
    uint16_t frameHeight;
    uint16_t offsetX;
    uint16_t offsetY;
};

Options with(void (*change)(Options&))
{
    Options options;
    change(options);
    return options;
}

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

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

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
    EXPECT_EQ(geometry.outWidth, c.frameWidth);
    EXPECT_EQ(geometry.outHeight, c.frameHeight);
    EXPECT_EQ(geometry.offsetX, c.offsetX);
    EXPECT_EQ(geometry.offsetY, c.offsetY);
}

INSTANTIATE_TEST_SUITE_P(Geometry, FitTable, testing::ValuesIn(FIT_CASES),
                         [](const testing::TestParamInfo<FitCase>& param) { return param.param.name; });

struct TooSmallCase {
    std::string name;
    int srcWidth;
    int srcHeight;
    Options options;
};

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

TEST(Geometry, MemoryNeedIsCanvasRowsPlusReserve)
{
    EXPECT_EQ(memoryNeed(200), 176000u);
    EXPECT_EQ(memoryNeed(201), 176640u);
    EXPECT_EQ(memoryNeed(480), 355200u);
}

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
    EXPECT_EQ(geometry.lastByteIndex, 37);
}

// Whole runs: the limits end the run before the summary line, and the
// memory need follows the frame as -t and -o leave it.
TEST(GeometryRun, LimitsInAWholeRun)
{
    const std::string tooSmall = "\x07 error: Too small output size\r\n";
    const std::string noMemory = "\x07 error: Not enough memory / use -t or -y(smaller)\r\n";
    struct Case {
        std::string name;
        int width, height;
        std::vector<std::string> params;
        uint64_t freeBytes;
        int exitCode;
        std::string error;  // empty: the run converts
    };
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
        params.insert(params.begin(), "PIC");
        test::RunResult result = test::runWith(platform, params);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.console;
        if (!c.error.empty()) {
            EXPECT_EQ(result.console, test::bannerLine() + c.error);
            EXPECT_EQ(platform.files.count("PIC.pcx"), 0u);
        } else {
            EXPECT_EQ(platform.files.count("PIC.pcx"), 1u);
        }
    }
}

} // namespace

namespace test {

// The limits of the picture sizes, met from both sides and with every
// rotation: the widest source and one pixel more, the highest one, width
// and height fields whose high 16 bits are set, pixel data offsets beyond
// the file and near 2^32, the smallest placed image and the largest frame.
//
// Every picture that passes is black, so that the output shows exactly
// the placed image: set bits inside the rectangle, clear ones outside.
// The frames and rectangles were worked out by hand from the geometry
// rules (640 x 200 frame, pixel aspect 1.2 unless given).
namespace {

struct Frame {
    unsigned width, height;     // of the output file
    unsigned left, top;         // the placed image
    unsigned imageWidth, imageHeight;
};

struct Edge {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<std::string> options;
    std::optional<Frame> frame;  // nullopt: refused with refusalLine
    std::string refusalLine;
    int exitCode;
    uint32_t widthField = 0;     // above 0: stored instead of width
    uint32_t heightField = 0;
    int64_t dataOffset = -1;     // -1: right after the palette
    bool prefix = false;
};

constexpr uint32_t HIGH_BITS_WIDTH_8 = 0x00010008;
constexpr uint32_t HIGH_BITS_HEIGHT_8 = 0x00030008;

const std::string TOO_LARGE = "\a error: Too large X_size IN.bmp\r\n";
const std::string TOO_SMALL = "\a error: Too small output size\r\n";
const std::string BAD_SIZE = "\a error: Bad picture size IN.bmp\r\n";
// The first line's dot, then the line end and the refusal.
const std::string BEYOND = " Convert: IN.bmp -> OUT.pcx\r\n Mapping .\r\n\a error: Abnormal end of IN.bmp\r\n";

const std::vector<Edge>& edges()
{
    static const std::vector<Edge> all = {
        // The widest source: 2048 x 80 gives a ratio of 30.72 (640 x 21);
        // turned, 0.046875 of 200 rows is 9 columns.
        {"Width2048", 2048, 80, {}, Frame{640, 200, 0, 89, 640, 21}, "", 0},
        {"Width2048Quality", 2048, 80, {"-q"}, Frame{640, 200, 0, 89, 640, 21}, "", 0},
        {"Width2048Left", 2048, 80, {"-l"}, Frame{640, 200, 315, 0, 9, 200}, "", 0},
        {"Width2048RightQuality", 2048, 80, {"-r", "-q"}, Frame{640, 200, 315, 0, 9, 200}, "", 0},
        // One pixel wider is reduced by 2 to 1025 x 40, the same shape.
        {"Width2049", 2049, 80, {}, Frame{640, 200, 0, 89, 640, 21}, "", 0},
        {"Width2049Left", 2049, 80, {"-l"}, Frame{640, 200, 315, 0, 9, 200}, "", 0},
        {"Width2049Right", 2049, 80, {"-r"}, Frame{640, 200, 315, 0, 9, 200}, "", 0},
        // The highest source: kept at its size it is cut to 480 rows (or,
        // turned, 640 columns); fitted, 8 pixels across are far too few.
        {"Height32767Original", 8, 32767, {"-o"}, Frame{8, 480, 0, 0, 8, 480}, "", 0},
        {"Height32767OriginalLeft", 8, 32767, {"-o", "-l"}, Frame{640, 8, 0, 0, 640, 8}, "", 0},
        {"Height32767OriginalRight", 8, 32767, {"-o", "-r", "-q"}, Frame{640, 8, 0, 0, 640, 8}, "", 0},
        {"Height32767Fitted", 8, 32767, {}, std::nullopt, TOO_SMALL, 2},
        {"Height32767FittedLeft", 8, 32767, {"-l"}, std::nullopt, TOO_SMALL, 2},
        // 456 x 32767 into 480 rows: 480 x 547.2 / 32767 = 8.016 columns,
        // the narrowest that passes; turned, 640 / 86.23 = 7.4 rows do not.
        {"Height32767Narrowest", 456, 32767, {"-y480"}, Frame{640, 480, 316, 0, 8, 480}, "", 0},
        {"Height32767NarrowestLeft", 456, 32767, {"-y480", "-l"}, std::nullopt, TOO_SMALL, 2},
        // Higher is kept with -o: the crop takes the first lines as stored.
        {"Height32768", 8, 32768, {"-o"}, Frame{8, 480, 0, 0, 8, 480}, "", 0},
        // The size fields are read whole: 196,616 lines are beyond any
        // reader; 131,071 or 65,536 pixels wide, 8 lines reduce to one.
        {"SizeFieldsHighBits", 8, 8, {}, std::nullopt, BAD_SIZE, 2, HIGH_BITS_WIDTH_8, HIGH_BITS_HEIGHT_8},
        {"SizeFieldsHighBitsLeft", 8, 8, {"-l"}, std::nullopt, BAD_SIZE, 2, HIGH_BITS_WIDTH_8, HIGH_BITS_HEIGHT_8},
        {"SizeFieldsHighBitsRightOriginal", 8, 8, {"-r", "-o"}, std::nullopt, BAD_SIZE, 2, HIGH_BITS_WIDTH_8, HIGH_BITS_HEIGHT_8},
        {"WidthField131071", 8, 8, {}, std::nullopt, TOO_SMALL, 2, 0x0001FFFF},
        {"WidthField65536", 8, 8, {"-l"}, std::nullopt, TOO_SMALL, 2, 0x00010000},
        // Pixel data that is not in the file: the first line cannot be read.
        {"DataOffsetBeyondFile", 8, 8, {}, std::nullopt, BEYOND, 2, 0, 0, 100000},
        {"DataOffsetNear2To32", 8, 8, {"-l"}, std::nullopt, BEYOND, 2, 0, 0, 0xFFFFFFFF},
        // 0xFFFFFF80 + 128 is 2^32, which is 0 in 32 bits: the start of the
        // file, whose bytes would make eight whole lines.
        {"DataOffsetWrapsBehindPrefix", 8, 8, {}, std::nullopt, BEYOND, 2, 0, 0, 0xFFFFFF80, true},
        {"DataOffsetWrapsBehindPrefixRight", 8, 8, {"-r"}, std::nullopt, BEYOND, 2, 0, 0, 0xFFFFFF80, true},
        // The smallest placed image, 8 x 8, and one pixel less.
        {"Smallest8x8Original", 8, 8, {"-o"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8OriginalLeft", 8, 8, {"-o", "-l", "-q"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8OriginalRight", 8, 8, {"-o", "-r"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8Frame", 8, 8, {"-x8", "-y8", "-p1"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8FrameLeftQuality", 8, 8, {"-x8", "-y8", "-p1", "-l", "-q"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"Smallest8x8FrameRight", 8, 8, {"-x8", "-y8", "-p1", "-r"}, Frame{8, 8, 0, 0, 8, 8}, "", 0},
        {"FrameWithTallPixels", 8, 8, {"-x8", "-y8"}, std::nullopt, TOO_SMALL, 2},  // 8 / 1.2 = 6.7 rows
        {"Original7Wide", 7, 8, {"-o"}, std::nullopt, TOO_SMALL, 2},
        {"Original7HighLeft", 8, 7, {"-o", "-l"}, std::nullopt, TOO_SMALL, 2},
        // The largest frame, 640 x 480: the ratios are equal, which fills it.
        {"Largest640x480", 640, 480, {"-y480", "-p1"}, Frame{640, 480, 0, 0, 640, 480}, "", 0},
        {"Largest640x480Quality", 640, 480, {"-y480", "-p1", "-q"}, Frame{640, 480, 0, 0, 640, 480}, "", 0},
        {"Largest640x480Left", 640, 480, {"-y480", "-p1", "-l"}, Frame{640, 480, 140, 0, 360, 480}, "", 0},
        {"Largest640x480Right", 640, 480, {"-y480", "-p1", "-r", "-q"}, Frame{640, 480, 140, 0, 360, 480}, "", 0},
        {"Largest800x600Original", 800, 600, {"-o"}, Frame{640, 480, 0, 0, 640, 480}, "", 0},
        {"Largest800x600OriginalLeft", 800, 600, {"-o", "-l"}, Frame{600, 480, 0, 0, 600, 480}, "", 0},
        {"Largest800x600OriginalRight", 800, 600, {"-o", "-r", "-q"}, Frame{600, 480, 0, 0, 600, 480}, "", 0},
    };
    return all;
}

// A black one-bit picture (palette entry 0 is black).
Bytes edgePicture(const Edge& edge)
{
    BmpLayout layout;
    layout.bits = 1;
    layout.width = edge.width;
    layout.height = edge.height;
    layout.prefix = edge.prefix;
    Bytes bmp = makeBmp(layout);
    size_t base = edge.prefix ? 128 : 0;
    if (edge.dataOffset >= 0)
        putLittle(bmp, base + 10, static_cast<uint32_t>(edge.dataOffset), 4);
    if (edge.widthField > 0)
        putLittle(bmp, base + 18, edge.widthField, 4);
    if (edge.heightField > 0)
        putLittle(bmp, base + 22, edge.heightField, 4);
    return bmp;
}

void PrintTo(const Edge& edge, std::ostream* out)
{
    *out << edge.name;
}

class EdgeLimits : public ::testing::TestWithParam<Edge> {};

TEST_P(EdgeLimits, PlacesExactlyTheRectangleOrRefuses)
{
    const Edge& edge = GetParam();
    MemoryPlatform platform;
    platform.files["IN.bmp"] = edgePicture(edge);
    std::vector<std::string> params{"IN.bmp", "OUT.pcx"};
    params.insert(params.end(), edge.options.begin(), edge.options.end());
    RunResult run = runWith(platform, params);

    EXPECT_EQ(run.exitCode, edge.exitCode);
    if (!edge.frame) {
        EXPECT_EQ(run.console, bannerLine() + edge.refusalLine);
        return;
    }
    const Frame& frame = *edge.frame;
    // A source wider than 2,048 is reduced by k first; the progress line
    // counts the lines of the reduced source.
    const int k = std::max(1, (edge.width + 2047) / 2048);
    unsigned lines = static_cast<unsigned>((edge.height + k - 1) / k);
    EXPECT_NE(run.console.find(" Mapping " + std::string((lines + 15) / 16, '.') + "\r\n"), std::string::npos);

    ASSERT_EQ(platform.files.count("OUT.pcx"), 1u) << run.console;
    const Bytes& pcx = platform.files["OUT.pcx"];
    ASSERT_GE(pcx.size(), 128u);
    EXPECT_EQ(word(pcx, 8) + 1, frame.width);
    EXPECT_EQ(word(pcx, 10) + 1, frame.height);
    std::vector<Bytes> rows = decodePcxRows(pcx);
    ASSERT_EQ(rows.size(), frame.height);
    unsigned wrongPixels = 0;
    for (unsigned y = 0; y < frame.height; ++y) {
        ASSERT_EQ(rows[y].size(), (frame.width + 7) / 8) << "row " << y;
        for (unsigned x = 0; x < frame.width; ++x) {
            bool black = (rows[y][x / 8] >> (7 - x % 8)) & 1;
            bool inside = x >= frame.left && x < frame.left + frame.imageWidth && y >= frame.top &&
                          y < frame.top + frame.imageHeight;
            if (black != inside && wrongPixels++ < 5)
                ADD_FAILURE() << "pixel " << x << ", " << y << (inside ? " should be black" : " should be white");
        }
    }
    EXPECT_EQ(wrongPixels, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EdgeLimits, ::testing::ValuesIn(edges()),
                         [](const ::testing::TestParamInfo<Edge>& param) { return std::string(param.param.name); });

} // namespace

} // namespace test

} // namespace dithra
