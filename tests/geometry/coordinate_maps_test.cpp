// Source maps (which source pixel and line feed each output position), canvas
// maps (where each output position lands) and the nearest placement.
#include "geometry/coordinate_maps.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dithra {
namespace {

// Never produced by the pictures below: shows which canvas pixels were written.
constexpr uint8_t SENTINEL = 0xA5;

using Lines = std::vector<std::vector<uint8_t>>;  // gray lines in file order

struct NearestCase {
    int srcWidth = 0;
    int srcHeight = 0;
    bool q0 = false;  // stored top line first
    Geometry geometry;
    ConversionSettings settings;
};

Geometry placedAt(uint16_t offsetX, uint16_t offsetY, uint16_t imageWidth, uint16_t imageHeight)
{
    Geometry geometry;
    geometry.offsetX = offsetX;
    geometry.offsetY = offsetY;
    geometry.imageWidth = imageWidth;
    geometry.imageHeight = imageHeight;
    return geometry;
}

SourceInfo sourceOf(int width, int height, bool q0 = false)
{
    SourceInfo source;
    source.bottomLineFirst = !q0;
    source.srcWidth = static_cast<int16_t>(width);
    source.srcHeight = static_cast<int16_t>(height);
    return source;
}

// Builds the maps and places every line in file order, as a run does, onto
// a canvas of `rows` rows filled with SENTINEL.
GrayCanvas place(const NearestCase& p, const Lines& lines, size_t rows = 200)
{
    GrayCanvas canvas;
    CanvasRow filled;
    filled.fill(SENTINEL);
    canvas.rows.assign(rows, filled);
    auto maps = std::make_unique<CoordinateMaps>();
    const SourceInfo source = sourceOf(p.srcWidth, p.srcHeight, p.q0);
    buildSourceMaps(*maps, source, p.geometry, p.settings);
    buildCanvasMaps(*maps, source, p.geometry, p.settings);
    std::vector<uint8_t> grayLine(2048, 0);
    uint16_t nextAcross = 0;
    for (unsigned y = 0; y < lines.size(); ++y) {
        std::copy(lines[y].begin(), lines[y].end(), grayLine.begin());
        placeLineNearest(*maps, p.geometry, p.settings.rotate, y, grayLine.data(), canvas, nextAcross);
    }
    // Every output row (column) written: the cursor has passed the last one.
    if (lines.size() == static_cast<size_t>(p.srcHeight)) {
        EXPECT_EQ(nextAcross, positionsAcross(p.geometry, p.settings.rotate));
    }
    return canvas;
}

// Every canvas pixel outside the placed image still holds SENTINEL, and none inside does.
void expectOnlyPlacedImageWritten(const GrayCanvas& canvas, const Geometry& g, const std::string& what)
{
    size_t outside = 0;
    size_t unwritten = 0;
    for (unsigned y = 0; y < canvas.rows.size(); ++y) {
        for (unsigned x = 0; x < CANVAS_WIDTH; ++x) {
            bool inside = x >= g.offsetX && x < g.offsetX + g.imageWidth && y >= g.offsetY &&
                          y < g.offsetY + g.imageHeight;
            uint8_t value = canvas.rows[y][x];
            if (!inside && value != SENTINEL)
                ++outside;
            if (inside && value == SENTINEL)
                ++unwritten;
        }
    }
    EXPECT_EQ(outside, 0u) << what << ": pixels written outside the placed image";
    EXPECT_EQ(unwritten, 0u) << what << ": pixels of the placed image left unwritten";
}

// ---------------------------------------------------------------- source maps

struct SpreadCase {
    int sourcePixels;
    int positions;
    std::vector<uint16_t> map;
    std::vector<uint16_t> fraction;
};

const std::vector<SpreadCase> SPREAD_CASES = {
    {4, 8, {0, 0, 0, 1, 1, 2, 2, 3}, {0, 54, 109, 36, 91, 18, 73, 0}},
    {3, 5, {0, 0, 1, 1, 2}, {0, 64, 0, 64, 0}},
    {5, 3, {0, 2, 4}, {0, 0, 0}},
    {8, 8, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1, 8, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    // 16 over 8: position i stands at 15i / 7.
    {16, 8, {0, 2, 4, 6, 8, 10, 12, 15}, {0, 18, 36, 54, 73, 91, 109, 0}},
};

TEST(SourceMaps, AlongAndAcrossWithoutRotation)
{
    for (const SpreadCase& c : SPREAD_CASES) {
        // Along a line: srcWidth over imageWidth; across: srcHeight over imageHeight.
        NearestCase p;
        p.geometry = placedAt(0, 0, static_cast<uint16_t>(c.positions), static_cast<uint16_t>(c.positions));
        auto maps = std::make_unique<CoordinateMaps>();
        buildSourceMaps(*maps, sourceOf(c.sourcePixels, c.sourcePixels), p.geometry, p.settings);
        for (size_t i = 0; i < c.map.size(); ++i) {
            SCOPED_TRACE(std::to_string(c.sourcePixels) + " over " + std::to_string(c.positions) +
                         ", position " + std::to_string(i));
            EXPECT_EQ(maps->sourceXMap[i], c.map[i]);
            EXPECT_EQ(maps->sourceXFraction[i], c.fraction[i]);
            EXPECT_EQ(maps->sourceYMap[i], c.map[i]);
            EXPECT_EQ(maps->sourceYFraction[i], c.fraction[i]);
        }
    }
}

TEST(SourceMaps, RotationSwapsTheDirections)
{
    // 4 pixels per line over the 8 output rows, 3 lines over the 5 columns.
    NearestCase p;
    p.settings.rotate = true;
    p.geometry = placedAt(0, 0, 5, 8);
    auto maps = std::make_unique<CoordinateMaps>();
    buildSourceMaps(*maps, sourceOf(4, 3), p.geometry, p.settings);
    const SpreadCase& along = SPREAD_CASES[0];
    const SpreadCase& across = SPREAD_CASES[1];
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(maps->sourceXMap[i], along.map[i]) << i;
        EXPECT_EQ(maps->sourceXFraction[i], along.fraction[i]) << i;
    }
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(maps->sourceYMap[i], across.map[i]) << i;
        EXPECT_EQ(maps->sourceYFraction[i], across.fraction[i]) << i;
    }
}

TEST(SourceMaps, LargestSpreadStaysExact)
{
    // 2048 pixels over 640 positions: i x 2047 reaches 1,308,033, beyond 16 bits.
    NearestCase p;
    p.geometry = placedAt(0, 0, 640, 480);
    auto maps = std::make_unique<CoordinateMaps>();
    buildSourceMaps(*maps, sourceOf(2048, 2048), p.geometry, p.settings);
    EXPECT_EQ(maps->sourceXMap[1], 3);           // 2047 / 639 = 3 rest 130
    EXPECT_EQ(maps->sourceXFraction[1], 26);     // 130 x 128 / 639
    EXPECT_EQ(maps->sourceXMap[639], 2047);
    EXPECT_EQ(maps->sourceXFraction[639], 0);
    EXPECT_EQ(maps->sourceYMap[479], 2047);
    EXPECT_EQ(maps->sourceYMap[240], 1025);      // 240 x 2047 / 479 = 1025 rest 305
    EXPECT_EQ(maps->sourceYFraction[240], 81);   // 305 x 128 / 479
}

TEST(SourceMaps, OriginalSizeIsTheIdentity)
{
    NearestCase p;
    p.settings.originalSize = true;
    p.geometry = placedAt(0, 0, 640, 480);
    auto maps = std::make_unique<CoordinateMaps>();
    buildSourceMaps(*maps, sourceOf(800, 600), p.geometry, p.settings);
    for (uint16_t i = 0; i < 640; ++i) {
        ASSERT_EQ(maps->sourceXMap[i], i);
        ASSERT_EQ(maps->sourceYMap[i], i);
    }
}

// ---------------------------------------------------------------- canvas maps

struct Turn {
    std::string name;
    bool rotate;
    bool rotateRight;
    bool topLineFirst;
};

const std::vector<Turn> TURNS = {
    {"Bmp", false, false, false},         {"Q0", false, false, true},
    {"BmpRight", true, true, false},      {"Q0Right", true, true, true},
    {"BmpLeft", true, false, false},      {"Q0Left", true, false, true},
};

ConversionSettings settingsFor(const Turn& turn)
{
    ConversionSettings settings;
    settings.rotate = turn.rotate;
    settings.rotateRight = turn.rotateRight;
    return settings;
}

SourceInfo sourceFor(const Turn& turn)
{
    SourceInfo source;
    source.bottomLineFirst = !turn.topLineFirst;
    return source;
}

TEST(CanvasMaps, FirstAndLastPositionsForEachTurn)
{
    // Placed image: columns 10 to 39, rows 20 to 59.
    struct Expected {
        uint16_t column0, columnLast, row0, rowLast;
    };
    const std::vector<Expected> expected = {
        {10, 39, 59, 20},  // BMP: line 0 is the bottom row
        {10, 39, 20, 59},  // Q0: line 0 is the top row
        {10, 39, 20, 59},  // BMP -r: line 0 leftmost, pixel 0 on top
        {39, 10, 20, 59},  // Q0 -r: line 0 rightmost, pixel 0 on top
        {39, 10, 59, 20},  // BMP -l: line 0 rightmost, pixel 0 at the bottom
        {10, 39, 59, 20},  // Q0 -l: line 0 leftmost, pixel 0 at the bottom
    };
    Geometry geometry = placedAt(10, 20, 30, 40);
    for (size_t i = 0; i < TURNS.size(); ++i) {
        auto maps = std::make_unique<CoordinateMaps>();
        buildCanvasMaps(*maps, sourceFor(TURNS[i]), geometry, settingsFor(TURNS[i]));
        SCOPED_TRACE(TURNS[i].name);
        EXPECT_EQ(maps->canvasColumnMap[0], expected[i].column0);
        EXPECT_EQ(maps->canvasColumnMap[29], expected[i].columnLast);
        EXPECT_EQ(maps->canvasRowMap[0], expected[i].row0);
        EXPECT_EQ(maps->canvasRowMap[39], expected[i].rowLast);
        // Consecutive positions are neighbours on the canvas.
        int columnStep = expected[i].columnLast > expected[i].column0 ? 1 : -1;
        int rowStep = expected[i].rowLast > expected[i].row0 ? 1 : -1;
        EXPECT_EQ(maps->canvasColumnMap[1], expected[i].column0 + columnStep);
        EXPECT_EQ(maps->canvasRowMap[1], expected[i].row0 + rowStep);
    }
}

// Two lines of three pixels, copied at their own size to offset (1, 2):
// file line 0 is a0 a1 a2 (11, 12, 13), line 1 is b0 b1 b2 (21, 22, 23).
// Each turn shows the picture upright or turned as asked, whichever order
// the file keeps its lines in.
TEST(NearestPlacement, LandingPositionsForEachTurn)
{
    const Lines lines = {{11, 12, 13}, {21, 22, 23}};
    const std::vector<Lines> canvasRows = {
        {{21, 22, 23}, {11, 12, 13}},             // BMP: bottom line first
        {{11, 12, 13}, {21, 22, 23}},             // Q0: top line first
        {{11, 21}, {12, 22}, {13, 23}},           // BMP -r
        {{21, 11}, {22, 12}, {23, 13}},           // Q0 -r
        {{23, 13}, {22, 12}, {21, 11}},           // BMP -l
        {{13, 23}, {12, 22}, {11, 21}},           // Q0 -l
    };
    for (size_t i = 0; i < TURNS.size(); ++i) {
        SCOPED_TRACE(TURNS[i].name);
        NearestCase p;
        p.srcWidth = 3;
        p.srcHeight = 2;
        p.settings = settingsFor(TURNS[i]);
        p.q0 = TURNS[i].topLineFirst;
        p.geometry = TURNS[i].rotate ? placedAt(1, 2, 2, 3) : placedAt(1, 2, 3, 2);
        GrayCanvas canvas = place(p, lines);
        const Lines& expected = canvasRows[i];
        for (size_t r = 0; r < expected.size(); ++r)
            for (size_t c = 0; c < expected[r].size(); ++c)
                EXPECT_EQ(canvas.rows[2 + r][1 + c], expected[r][c]) << "row " << r << " column " << c;
        expectOnlyPlacedImageWritten(canvas, p.geometry, TURNS[i].name);
    }
}

TEST(NearestPlacement, FourPixelsOverEightColumns)
{
    NearestCase p;
    p.srcWidth = 4;
    p.srcHeight = 8;
    p.q0 = true;
    p.geometry = placedAt(5, 0, 8, 8);
    Lines lines(8, std::vector<uint8_t>{10, 20, 30, 40});
    GrayCanvas canvas = place(p, lines);
    const std::vector<uint8_t> expected = {10, 10, 10, 20, 20, 30, 30, 40};
    for (unsigned row = 0; row < 8; ++row)
        for (unsigned u = 0; u < 8; ++u)
            EXPECT_EQ(canvas.rows[row][5 + u], expected[u]) << row << ", " << u;
    expectOnlyPlacedImageWritten(canvas, p.geometry, "4 over 8");
}

TEST(NearestPlacement, ReductionSkipsUnusedLines)
{
    // 16 Q0 lines over 8 rows: rows come from lines 0, 2, 4, 6, 8, 10, 12, 15.
    NearestCase p;
    p.srcWidth = 8;
    p.srcHeight = 16;
    p.q0 = true;
    p.geometry = placedAt(0, 0, 8, 8);
    Lines lines;
    for (uint8_t y = 0; y < 16; ++y)
        lines.push_back(std::vector<uint8_t>(8, static_cast<uint8_t>(100 + y)));
    GrayCanvas canvas = place(p, lines);
    const std::vector<uint8_t> fromLine = {0, 2, 4, 6, 8, 10, 12, 15};
    for (unsigned row = 0; row < 8; ++row)
        for (unsigned x = 0; x < 8; ++x)
            EXPECT_EQ(canvas.rows[row][x], 100 + fromLine[row]) << row << ", " << x;
    expectOnlyPlacedImageWritten(canvas, p.geometry, "16 over 8");
}

TEST(NearestPlacement, SingleLineFillsEveryRowOrColumn)
{
    const Lines lines = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    for (bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "rotated" : "upright");
        NearestCase p;
        p.srcWidth = 12;
        p.srcHeight = 1;
        p.settings.rotate = rotate;
        p.settings.rotateRight = true;
        p.q0 = true;
        // 12 pixels over 12 positions along the line, the one line over 9 across.
        p.geometry = rotate ? placedAt(30, 40, 9, 12) : placedAt(30, 40, 12, 9);
        GrayCanvas canvas = place(p, lines);
        for (unsigned across = 0; across < 9; ++across) {
            for (unsigned along = 0; along < 12; ++along) {
                // Q0 -r: pixel i lands in row 40 + i.
                unsigned row = rotate ? 40 + along : 40 + across;
                unsigned column = rotate ? 30 + across : 30 + along;
                EXPECT_EQ(canvas.rows[row][column], lines[0][along]) << row << ", " << column;
            }
        }
        expectOnlyPlacedImageWritten(canvas, p.geometry, "single line");
    }
}

TEST(NearestPlacement, ExactSizeIsCopiedPixelForPixel)
{
    // A BMP of 9 x 11 stored bottom line first: file line j is picture row 10 - j.
    NearestCase p;
    p.srcWidth = 9;
    p.srcHeight = 11;
    p.geometry = placedAt(3, 4, 9, 11);
    auto picture = [](unsigned x, unsigned row) { return static_cast<uint8_t>(11 * row + x); };
    Lines lines;
    for (unsigned j = 0; j < 11; ++j) {
        std::vector<uint8_t> line;
        for (unsigned x = 0; x < 9; ++x)
            line.push_back(picture(x, 10 - j));
        lines.push_back(line);
    }
    GrayCanvas canvas = place(p, lines);
    for (unsigned row = 0; row < 11; ++row)
        for (unsigned x = 0; x < 9; ++x)
            EXPECT_EQ(canvas.rows[4 + row][3 + x], picture(x, row)) << row << ", " << x;
    expectOnlyPlacedImageWritten(canvas, p.geometry, "exact size");
}

TEST(NearestPlacement, FirstBmpLineIsTheBottomRowFirstQ0LineTheTop)
{
    Lines lines;
    for (unsigned j = 0; j < 200; ++j)
        lines.push_back(std::vector<uint8_t>(640, static_cast<uint8_t>(j)));
    for (bool q0 : {false, true}) {
        NearestCase p;
        p.srcWidth = 640;
        p.srcHeight = 200;
        p.q0 = q0;
        p.geometry = placedAt(0, 0, 640, 200);
        GrayCanvas canvas = place(p, lines);
        EXPECT_EQ(canvas.rows[q0 ? 0 : 199][0], 0) << (q0 ? "Q0" : "BMP");
        EXPECT_EQ(canvas.rows[q0 ? 199 : 0][639], 199) << (q0 ? "Q0" : "BMP");
        EXPECT_EQ(canvas.rows[q0 ? 50 : 149][320], 50) << (q0 ? "Q0" : "BMP");
    }
}

TEST(NearestPlacement, OriginalSizeCropsTheBottomLeftOfABmp)
{
    // 800 x 600 BMP, file line j is picture row 599 - j; gray of pixel x in
    // line j is (3j + x) mod 256, skipping SENTINEL's value by construction.
    auto gray = [](unsigned x, unsigned j) {
        uint8_t value = static_cast<uint8_t>(3 * j + x);
        return value == SENTINEL ? uint8_t{0} : value;
    };
    Lines lines;
    for (unsigned j = 0; j < 600; ++j) {
        std::vector<uint8_t> line;
        for (unsigned x = 0; x < 800; ++x)
            line.push_back(gray(x, j));
        lines.push_back(line);
    }
    NearestCase p;
    p.srcWidth = 800;
    p.srcHeight = 600;
    p.settings.originalSize = true;
    p.geometry = placedAt(0, 0, 640, 480);
    GrayCanvas canvas = place(p, lines, 480);
    // Canvas row r shows file line 479 - r: lines 0 to 479, upright, the
    // picture's bottom 480 rows; lines 480 to 599 leave no trace.
    unsigned wrong = 0;
    for (unsigned r = 0; r < 480; ++r)
        for (unsigned x = 0; x < 640; ++x)
            wrong += canvas.rows[r][x] != gray(x, 479 - r);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(canvas.rows[479][0], gray(0, 0));
    EXPECT_EQ(canvas.rows[0][639], gray(639, 479));
}

TEST(NearestPlacement, WritesOnlyThePlacedImageWhateverTheOptions)
{
    // Enlarged and reduced, upright and turned, BMP and Q0, off-centre.
    struct Case {
        int srcWidth, srcHeight;
        Geometry geometry;
    };
    const std::vector<Case> cases = {
        {5, 7, placedAt(17, 33, 101, 57)},
        {300, 290, placedAt(3, 1, 62, 190)},
        {640, 480, placedAt(160, 0, 320, 200)},
        {33, 2, placedAt(0, 192, 640, 8)},
    };
    for (const Turn& turn : TURNS) {
        for (const Case& c : cases) {
            NearestCase p;
            p.srcWidth = c.srcWidth;
            p.srcHeight = c.srcHeight;
            p.settings = settingsFor(turn);
            p.q0 = turn.topLineFirst;
            p.geometry = c.geometry;
            Lines lines;
            for (int j = 0; j < c.srcHeight; ++j) {
                std::vector<uint8_t> line;
                for (int x = 0; x < c.srcWidth; ++x)
                    line.push_back(static_cast<uint8_t>((x + j) % 160));
                lines.push_back(line);
            }
            expectOnlyPlacedImageWritten(place(p, lines), p.geometry,
                                         turn.name + " " + std::to_string(c.srcWidth) + "x" +
                                             std::to_string(c.srcHeight));
        }
    }
}

} // namespace
} // namespace dithra
