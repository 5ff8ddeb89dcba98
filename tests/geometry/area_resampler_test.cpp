#include "geometry/area_resampler.h"

#include "app/run.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace dithra::test {

namespace {

// Never written by the resampler: anything else outside the image (and not a
// border zero) is a stray write. Even, because rows interpolated between 0
// and 255 are all odd (255 f / 128 truncated is 2f - 1), so a row still
// holding it was never written.
constexpr uint8_t SENTINEL = 76;

using Line = std::vector<uint8_t>;

struct AreaCase {
    int srcWidth = 8;
    int srcHeight = 8;
    unsigned imageWidth = 8;
    unsigned imageHeight = 8;
    unsigned offsetX = 0;
    unsigned offsetY = 0;
    bool rotate = false;
    bool rotateRight = false;
    bool q0 = false;
    bool borders = true;        // prepareAreaBorders before the first line
    unsigned canvasRows = 200;  // lastRow + 1
};

struct Result {
    GrayCanvas canvas;
    std::vector<GrayCanvas> afterLine;  // the canvas after each line, when asked for
};

// The -q placement of a whole source, lines in file order, on a canvas of
// sentinels.
Result resample(const AreaCase& s, const std::vector<Line>& lines, bool snapshots = false)
{
    SourceInfo source;
    source.srcWidth = static_cast<int16_t>(s.srcWidth);
    source.srcHeight = static_cast<int16_t>(s.srcHeight);
    Geometry geometry;
    geometry.imageWidth = static_cast<uint16_t>(s.imageWidth);
    geometry.imageHeight = static_cast<uint16_t>(s.imageHeight);
    geometry.offsetX = static_cast<uint16_t>(s.offsetX);
    geometry.offsetY = static_cast<uint16_t>(s.offsetY);
    geometry.lastRow = static_cast<uint16_t>(s.canvasRows - 1);
    ConversionSettings settings;
    settings.highQuality = true;
    settings.rotate = s.rotate;
    settings.rotateRight = s.rotateRight;
    source.bottomLineFirst = !s.q0;

    auto maps = std::make_unique<CoordinateMaps>();
    auto area = std::make_unique<AreaState>();
    Result result;
    CanvasRow blank;
    blank.fill(SENTINEL);
    result.canvas.rows.assign(s.canvasRows, blank);

    buildSourceMaps(*maps, source, geometry, settings);
    if (s.borders)
        prepareAreaBorders(result.canvas, geometry);
    buildCanvasMaps(*maps, source, geometry, settings);
    resetAreaState(*area, source);
    Line grayLine(GRAY_LINE_BYTES, 0);
    uint16_t nextAcross = 0;
    for (size_t y = 0; y < lines.size(); ++y) {
        std::copy(lines[y].begin(), lines[y].end(), grayLine.begin());
        placeLineArea(*area, *maps, geometry, source, s.rotate, static_cast<unsigned>(y), grayLine.data(),
                      result.canvas, nextAcross);
        if (snapshots)
            result.afterLine.push_back(result.canvas);
    }
    // Every output row (column) completed, each once: the cursor across the
    // lines has passed the last one.
    if (lines.size() == static_cast<size_t>(s.srcHeight)) {
        EXPECT_EQ(nextAcross, s.rotate ? s.imageWidth : s.imageHeight);
    }
    return result;
}

Line constantLine(int width, uint8_t level) { return Line(static_cast<size_t>(width), level); }

// Row r (from the top) of the placed image, left to right.
Line imageRow(const GrayCanvas& canvas, const AreaCase& s, unsigned r)
{
    const CanvasRow& row = canvas.rows[s.offsetY + r];
    return Line(row.begin() + s.offsetX, row.begin() + s.offsetX + s.imageWidth);
}

// Column c (from the left) of the placed image, top to bottom.
Line imageColumn(const GrayCanvas& canvas, const AreaCase& s, unsigned c)
{
    Line column;
    for (unsigned r = 0; r < s.imageHeight; ++r)
        column.push_back(canvas.rows[s.offsetY + r][s.offsetX + c]);
    return column;
}

bool onBorder(const AreaCase& s, unsigned x, unsigned y)
{
    return y == s.offsetY || y == s.offsetY + s.imageHeight - 1 || x == s.offsetX ||
           x == s.offsetX + s.imageWidth - 1;
}

bool insideImage(const AreaCase& s, unsigned x, unsigned y)
{
    return x >= s.offsetX && x < s.offsetX + s.imageWidth && y >= s.offsetY &&
           y < s.offsetY + s.imageHeight;
}

// Outside the image only the border preparation has written: its zeros in
// rows offsetY and offsetY + imageHeight - 1 (all 640 columns) and in
// columns offsetX and offsetX + imageWidth - 1 (every row).
void expectOutsideUntouched(const GrayCanvas& canvas, const AreaCase& s)
{
    for (unsigned y = 0; y < canvas.rows.size(); ++y) {
        for (unsigned x = 0; x < CANVAS_WIDTH; ++x) {
            if (insideImage(s, x, y))
                continue;
            uint8_t expected = s.borders && onBorder(s, x, y) ? 0 : SENTINEL;
            ASSERT_EQ(canvas.rows[y][x], expected) << "column " << x << ", row " << y;
        }
    }
}

// One line resampled along itself. Two output rows from the single line
// (a single line stretched across fills every row with it).
struct AlongCase {
    const char* name;
    Line source;
    Line expected;
};

void PrintTo(const AlongCase& c, std::ostream* os) { *os << c.name; }

class AreaAlong : public ::testing::TestWithParam<AlongCase> {};

TEST_P(AreaAlong, ResamplesTheLine)
{
    const AlongCase& c = GetParam();
    AreaCase s;
    s.srcWidth = static_cast<int>(c.source.size());
    s.srcHeight = 1;
    s.imageWidth = static_cast<unsigned>(c.expected.size());
    s.imageHeight = 2;
    s.offsetX = s.imageWidth + 5 <= CANVAS_WIDTH ? 5 : 0;
    s.offsetY = 3;
    Result r = resample(s, {c.source});
    EXPECT_EQ(imageRow(r.canvas, s, 0), c.expected);
    EXPECT_EQ(imageRow(r.canvas, s, 1), c.expected);
    expectOutsideUntouched(r.canvas, s);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, AreaAlong,
    ::testing::Values(
        AlongCase{"FiveShrunkToThree", {10, 20, 30, 40, 50}, {14, 30, 46}},
        AlongCase{"AlternatingSixShrunkToFour", {255, 0, 255, 0, 255, 0}, {170, 170, 85, 85}},
        AlongCase{"ThreeGraysShrunkToTwo", {100, 100, 100}, {99, 99}},
        AlongCase{"ThreeStretchedToFive", {0, 100, 200}, {0, 50, 100, 150, 200}},
        AlongCase{"FourStretchedToEight", {0, 128, 255, 64}, {0, 54, 109, 163, 218, 228, 146, 64}},
        AlongCase{"ExactSizeIsACopy", {9, 200, 3, 77, 128, 255, 0, 64}, {9, 200, 3, 77, 128, 255, 0, 64}},
        AlongCase{"White300To200StaysWhite", Line(300, 255), Line(200, 255)},
        AlongCase{"White255To254StaysWhite", Line(255, 255), Line(254, 255)},
        AlongCase{"White640To200Is252", Line(640, 255), Line(200, 252)},
        // Shift 3, weights 640 >> 3 = 80 over 1280 >> 3 = 160: two halves of
        // 127 per position, and the widest line of positions.
        AlongCase{"White1280To640Is254", Line(1280, 255), Line(640, 254)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The weight shifts lose brightness by ranges, not by one value.
TEST(AreaAlong, WhiteLinesShrunkWithAShiftLoseSomeBrightness)
{
    struct Case {
        int from;
        unsigned to;
        uint8_t lowest, highest;
    };
    for (const Case& c : {Case{256, 255, 252, 254}, Case{1024, 100, 232, 235}}) {
        AreaCase s;
        s.srcWidth = c.from;
        s.srcHeight = 1;
        s.imageWidth = c.to;
        s.imageHeight = 2;
        Result r = resample(s, {constantLine(c.from, 255)});
        Line row = imageRow(r.canvas, s, 0);
        EXPECT_EQ(*std::min_element(row.begin(), row.end()), c.lowest) << c.from << " to " << c.to;
        EXPECT_EQ(*std::max_element(row.begin(), row.end()), c.highest) << c.from << " to " << c.to;
        expectOutsideUntouched(r.canvas, s);
    }
}

// Chosen from the source's own width and height, whatever the turn.
TEST(AreaShift, StepsAt256And512And1024)
{
    struct Case {
        int16_t side;
        uint8_t shift;
    };
    for (const Case& c : {Case{1, 0}, Case{255, 0}, Case{256, 1}, Case{511, 1}, Case{512, 2}, Case{1023, 2},
                          Case{1024, 3}, Case{2048, 3}, Case{32767, 3}}) {
        SourceInfo wide;
        wide.srcWidth = c.side;
        wide.srcHeight = 1;
        SourceInfo high;
        high.srcWidth = 1;
        high.srcHeight = c.side;
        auto area = std::make_unique<AreaState>();
        area->yFill = 99;
        resetAreaState(*area, wide);
        EXPECT_EQ(area->xShift, c.shift) << "width " << c.side;
        EXPECT_EQ(area->yShift, 0) << "height 1";
        EXPECT_EQ(area->yFill, 0);
        resetAreaState(*area, high);
        EXPECT_EQ(area->xShift, 0) << "width 1";
        EXPECT_EQ(area->yShift, c.shift) << "height " << c.side;
    }
}

TEST(AreaAcross, FiveConstantLinesShrunkToThreeRows)
{
    // A Q0 places output row 0 at the top, a BMP at the bottom.
    for (bool q0 : {true, false}) {
        AreaCase s;
        s.srcHeight = 5;
        s.imageHeight = 3;
        s.offsetX = 20;
        s.offsetY = 40;
        s.q0 = q0;
        std::vector<Line> lines;
        for (uint8_t level : {uint8_t{10}, uint8_t{20}, uint8_t{30}, uint8_t{40}, uint8_t{50}})
            lines.push_back(constantLine(8, level));
        Result r = resample(s, lines);
        Line top{14, 30, 46};
        if (!q0)
            std::reverse(top.begin(), top.end());
        for (unsigned row = 0; row < 3; ++row)
            EXPECT_EQ(imageRow(r.canvas, s, row), constantLine(8, top[row])) << "q0 " << q0 << ", row " << row;
        expectOutsideUntouched(r.canvas, s);
    }
}

// The first output row of a shrinking pass accumulates onto the border
// preparation's zeros; without them it starts from whatever the canvas held.
TEST(AreaAcross, ShrinkingStartsFromTheBorderZeros)
{
    AreaCase s;
    s.srcHeight = 5;
    s.imageHeight = 3;
    s.q0 = true;
    s.borders = false;
    std::vector<Line> lines(5, constantLine(8, 50));
    Result r = resample(s, lines);
    // 50 x 3 / 5 + 50 x 2 / 5 = 30 + 20, onto the sentinel of 76.
    EXPECT_EQ(imageRow(r.canvas, s, 0), constantLine(8, 126));
    EXPECT_EQ(imageRow(r.canvas, s, 1), constantLine(8, 50));
    EXPECT_EQ(imageRow(r.canvas, s, 2), constantLine(8, 50));
}

// Lines 0 and 255 stretched across to 8 rows: row 0 falls on the first line
// and is written when it arrives; rows 1 to 6 lie between the two lines and
// row 7 on the second, all written when the second line arrives.
TEST(AreaAcross, TwoLinesStretchedToEightRows)
{
    AreaCase s;
    s.srcHeight = 2;
    s.offsetX = 100;
    s.offsetY = 60;
    s.q0 = true;
    s.borders = false;
    Result r = resample(s, {constantLine(8, 0), constantLine(8, 255)}, true);
    const Line expected{0, 35, 71, 107, 145, 181, 217, 255};
    EXPECT_EQ(imageRow(r.afterLine[0], s, 0), constantLine(8, 0));
    for (unsigned row = 1; row < 8; ++row)
        EXPECT_EQ(imageRow(r.afterLine[0], s, row), constantLine(8, SENTINEL)) << "row " << row;
    for (unsigned row = 0; row < 8; ++row)
        EXPECT_EQ(imageRow(r.canvas, s, row), constantLine(8, expected[row])) << "row " << row;
    expectOutsideUntouched(r.canvas, s);
}

// Two lines to 480 rows: the fractions of rows 1 to 3 truncate to 0, so rows
// 0 to 3 all fall on line 0 and come with it; the rest come with line 1.
TEST(AreaAcross, TwoLinesStretchedTo480Rows)
{
    AreaCase s;
    s.srcHeight = 2;
    s.imageHeight = 480;
    s.canvasRows = 480;
    s.q0 = true;
    s.borders = false;
    Result r = resample(s, {constantLine(8, 0), constantLine(8, 255)}, true);
    for (unsigned row = 0; row < 4; ++row)
        EXPECT_EQ(imageRow(r.afterLine[0], s, row), constantLine(8, 0)) << "row " << row;
    for (unsigned row = 4; row < 480; ++row)
        ASSERT_EQ(imageRow(r.afterLine[0], s, row), constantLine(8, SENTINEL)) << "row " << row;
    // Row q lies (128 q / 479) 128ths of the way to line 1, truncated:
    // row 4 at 1/128 (255 / 128 = 1), row 240 at 64/128 (127), row 478 at
    // 127/128 (253); row 479 is line 1 itself.
    struct Expected {
        unsigned row;
        uint8_t level;
    };
    for (const Expected& e : {Expected{0, 0}, Expected{3, 0}, Expected{4, 1}, Expected{240, 127},
                              Expected{478, 253}, Expected{479, 255}})
        EXPECT_EQ(imageRow(r.canvas, s, e.row), constantLine(8, e.level)) << "row " << e.row;
    for (unsigned row = 0; row < 480; ++row)
        ASSERT_NE(imageRow(r.canvas, s, row)[0], SENTINEL) << "row " << row << " never written";
}

TEST(AreaAcross, SingleLineFillsEveryRow)
{
    AreaCase s;
    s.srcHeight = 1;
    s.imageHeight = 12;
    s.offsetY = 7;
    s.borders = false;
    const Line line{9, 200, 3, 77, 128, 255, 0, 64};
    Result r = resample(s, {line}, true);
    for (unsigned row = 0; row < 12; ++row)
        EXPECT_EQ(imageRow(r.afterLine[0], s, row), line) << "row " << row;
    expectOutsideUntouched(r.canvas, s);
}

TEST(AreaBorders, ZeroTheFirstAndLastRowAndColumnAcrossTheCanvas)
{
    struct Case {
        unsigned offsetX, offsetY, imageWidth, imageHeight, canvasRows;
    };
    for (const Case& c : {Case{0, 0, 640, 200, 200}, Case{30, 12, 100, 50, 200}, Case{7, 100, 8, 8, 240}}) {
        AreaCase s;
        s.offsetX = c.offsetX;
        s.offsetY = c.offsetY;
        s.imageWidth = c.imageWidth;
        s.imageHeight = c.imageHeight;
        s.canvasRows = c.canvasRows;
        Geometry geometry;
        geometry.offsetX = static_cast<uint16_t>(c.offsetX);
        geometry.offsetY = static_cast<uint16_t>(c.offsetY);
        geometry.imageWidth = static_cast<uint16_t>(c.imageWidth);
        geometry.imageHeight = static_cast<uint16_t>(c.imageHeight);
        geometry.lastRow = static_cast<uint16_t>(c.canvasRows - 1);
        GrayCanvas canvas;
        CanvasRow blank;
        blank.fill(SENTINEL);
        canvas.rows.assign(c.canvasRows, blank);
        prepareAreaBorders(canvas, geometry);
        for (unsigned y = 0; y < c.canvasRows; ++y)
            for (unsigned x = 0; x < CANVAS_WIDTH; ++x)
                ASSERT_EQ(canvas.rows[y][x], onBorder(s, x, y) ? 0 : SENTINEL) << x << "," << y;
    }
}

// Orientation: the picture's pixel (x, y), y from the top, W x H. BMP files
// store the bottom line first, Q0 files the top line first. Upright: canvas
// (c, r) shows (c, r). Turned right (clockwise): the left edge becomes the
// top, the bottom edge the left: (c, r) shows (r, H - 1 - c). Turned left:
// the left edge becomes the bottom, the top edge the left: (c, r) shows
// (W - 1 - r, c).
struct OrientationCase {
    const char* name;
    bool rotate, rotateRight, q0;
};

void PrintTo(const OrientationCase& c, std::ostream* os) { *os << c.name; }

class AreaOrientation : public ::testing::TestWithParam<OrientationCase> {};

// A 8 x 12 picture of distinct levels, kept at its size: both passes copy.
TEST_P(AreaOrientation, ExactSizeCopyLandsUprightOrTurned)
{
    const OrientationCase& c = GetParam();
    const int width = 8;
    const int height = 12;
    auto picture = [](int x, int y) { return static_cast<uint8_t>(20 * y + x); };
    std::vector<Line> lines;
    for (int j = 0; j < height; ++j) {
        int y = c.q0 ? j : height - 1 - j;
        Line line;
        for (int x = 0; x < width; ++x)
            line.push_back(picture(x, y));
        lines.push_back(line);
    }
    AreaCase s;
    s.srcWidth = width;
    s.srcHeight = height;
    s.imageWidth = c.rotate ? height : width;
    s.imageHeight = c.rotate ? width : height;
    s.offsetX = 33;
    s.offsetY = 21;
    s.rotate = c.rotate;
    s.rotateRight = c.rotateRight;
    s.q0 = c.q0;
    Result r = resample(s, lines);
    for (int row = 0; row < static_cast<int>(s.imageHeight); ++row) {
        for (int col = 0; col < static_cast<int>(s.imageWidth); ++col) {
            uint8_t expected = !c.rotate     ? picture(col, row)
                               : c.rotateRight ? picture(row, height - 1 - col)
                                               : picture(width - 1 - row, col);
            ASSERT_EQ(r.canvas.rows[s.offsetY + static_cast<unsigned>(row)][s.offsetX + static_cast<unsigned>(col)],
                      expected)
                << "column " << col << ", row " << row;
        }
    }
    expectOutsideUntouched(r.canvas, s);
}

// Lines of 10, 20, 30, 40, 50 shrunk along to 14, 30, 46: upright they run
// left to right, turned right top to bottom, turned left bottom to top.
TEST_P(AreaOrientation, ShrinkingAlongFollowsTheTurn)
{
    const OrientationCase& c = GetParam();
    AreaCase s;
    s.srcWidth = 5;
    s.srcHeight = 8;
    s.imageWidth = c.rotate ? 8 : 3;
    s.imageHeight = c.rotate ? 3 : 8;
    s.offsetX = 50;
    s.offsetY = 9;
    s.rotate = c.rotate;
    s.rotateRight = c.rotateRight;
    s.q0 = c.q0;
    Result r = resample(s, std::vector<Line>(8, Line{10, 20, 30, 40, 50}));
    Line shrunk{14, 30, 46};
    if (c.rotate && !c.rotateRight)
        std::reverse(shrunk.begin(), shrunk.end());
    for (unsigned i = 0; i < 8; ++i) {
        if (c.rotate)
            EXPECT_EQ(imageColumn(r.canvas, s, i), shrunk) << "column " << i;
        else
            EXPECT_EQ(imageRow(r.canvas, s, i), shrunk) << "row " << i;
    }
    expectOutsideUntouched(r.canvas, s);
}

// Five constant lines of 10 to 50 in file order shrunk across to 14, 30, 46.
// The first line is the picture's top (Q0) or bottom (BMP); turned right the
// top goes to the right edge and the bottom to the left, turned left the top
// goes to the left edge.
TEST_P(AreaOrientation, ShrinkingAcrossFollowsTheTurnAndLineOrder)
{
    const OrientationCase& c = GetParam();
    AreaCase s;
    s.srcWidth = 8;
    s.srcHeight = 5;
    s.imageWidth = c.rotate ? 3 : 8;
    s.imageHeight = c.rotate ? 8 : 3;
    s.offsetX = 200;
    s.offsetY = 150;
    s.rotate = c.rotate;
    s.rotateRight = c.rotateRight;
    s.q0 = c.q0;
    std::vector<Line> lines;
    for (uint8_t level : {uint8_t{10}, uint8_t{20}, uint8_t{30}, uint8_t{40}, uint8_t{50}})
        lines.push_back(constantLine(8, level));
    Result r = resample(s, lines);
    // In file order first to last: 14, 30, 46. Where does the first line go?
    bool firstAtStart = !c.rotate ? c.q0 : (c.rotateRight ? !c.q0 : c.q0);
    Line order{14, 30, 46};
    if (!firstAtStart)
        std::reverse(order.begin(), order.end());
    for (unsigned i = 0; i < 3; ++i) {
        if (c.rotate)
            EXPECT_EQ(imageColumn(r.canvas, s, i), constantLine(8, order[i])) << "column " << i;
        else
            EXPECT_EQ(imageRow(r.canvas, s, i), constantLine(8, order[i])) << "row " << i;
    }
    expectOutsideUntouched(r.canvas, s);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, AreaOrientation,
    ::testing::Values(OrientationCase{"BmpUpright", false, false, false},
                      OrientationCase{"Q0Upright", false, false, true},
                      OrientationCase{"BmpRight", true, true, false},
                      OrientationCase{"Q0Right", true, true, true},
                      OrientationCase{"BmpLeft", true, false, false},
                      OrientationCase{"Q0Left", true, false, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// -q with -o keeps the nearest placement: a BMP of 8 x 500 alternating black
// and white lines is cut to its first 480 lines, not averaged down to 480,
// and the border zeros inside the image are overwritten.
TEST(AreaWholeRun, QualityWithOriginalSizeCropsNearest)
{
    MemoryPlatform platform;
    // Picture row y (from the top) is file line 499 - y.
    platform.files["TALL.bmp"] = makeGrayBmp(8, 500, [](int, int y) {
        return (499 - y) % 2 ? uint8_t{255} : uint8_t{0};
    });
    auto state = std::make_unique<RunState>();
    ASSERT_EQ(runDithra(platform, std::vector<std::string>{"TALL", "-q", "-o", "-b"}, *state), 0)
        << platform.console;
    ASSERT_EQ(state->geometry.imageHeight, 480);
    // File line j lands in canvas row 479 - j.
    for (unsigned row = 0; row < 480; ++row) {
        uint8_t expected = (479 - row) % 2 ? 255 : 0;
        for (unsigned x = 0; x < 8; ++x)
            ASSERT_EQ(state->buffers.canvas.rows[row][x], expected) << x << "," << row;
    }
}

} // namespace

} // namespace dithra::test
