// The error share of a visited pixel, for every gray level: a quarter of
// (2 x error) / 8, truncated toward zero, added to each of the right, lower
// and lower-right neighbours and clamped at every addition.
#include "core/buffers.h"
#include "core/progress.h"
#include "tone/dither.h"

#include <gtest/gtest.h>

#include <array>

namespace dithra {
namespace {

struct Visit {
    int visited;
    int right;
    int below;
    int belowRight;
};

// A 2 x 2 image at (3, 5): only its top-left pixel is visited.
Visit visitOne(int level, int neighbours)
{
    GrayCanvas canvas;
    canvas.rows.assign(MIN_CANVAS_ROWS, CanvasRow{});
    canvas.rows[5][3] = static_cast<uint8_t>(level);
    canvas.rows[5][4] = static_cast<uint8_t>(neighbours);
    canvas.rows[6][3] = static_cast<uint8_t>(neighbours);
    canvas.rows[6][4] = static_cast<uint8_t>(neighbours);
    Geometry geometry;
    geometry.offsetX = 3;
    geometry.offsetY = 5;
    geometry.imageWidth = 2;
    geometry.imageHeight = 2;
    NoProgress progress;
    ditherClassic(canvas, geometry, progress);
    return {canvas.rows[5][3], canvas.rows[5][4], canvas.rows[6][3], canvas.rows[6][4]};
}

TEST(DitherShare, EveryLevel)
{
    for (int level = 0; level < 256; ++level) {
        const int quantised = level >= THRESHOLD ? 255 : 0;
        const int share = (2 * (level - quantised)) / 8;  // C++ truncates toward zero
        Visit v = visitOne(level, 128);  // no clamp needed
        EXPECT_EQ(v.visited, quantised) << "level " << level;
        EXPECT_EQ(v.right, 128 + share) << "level " << level;
        EXPECT_EQ(v.below, 128 + share) << "level " << level;
        EXPECT_EQ(v.belowRight, 128 + share) << "level " << level;
    }
}

// Every pair of a visited level and the level to its right: the right one
// is visited with clamp(right + share), and what it passes on to a third
// pixel of 128 shows that level exactly.
TEST(DitherShare, EveryPairAlongARow)
{
    auto shareOf = [](int level) { return (2 * (level - (level >= 128 ? 255 : 0))) / 8; };
    auto clamp = [](int sum) { return sum < 0 ? 0 : (sum > 255 ? 255 : sum); };
    GrayCanvas canvas;
    canvas.rows.assign(MIN_CANVAS_ROWS, CanvasRow{});
    Geometry geometry;
    geometry.imageWidth = 3;  // pixels 0 and 1 visited, 2 keeps its level
    geometry.imageHeight = 2;
    NoProgress progress;
    for (int first = 0; first < 256; ++first) {
        for (int right = 0; right < 256; ++right) {
            canvas.rows[0][0] = static_cast<uint8_t>(first);
            canvas.rows[0][1] = static_cast<uint8_t>(right);
            canvas.rows[0][2] = 128;
            ditherClassic(canvas, geometry, progress);
            const int visitedAs = clamp(right + shareOf(first));
            ASSERT_EQ(canvas.rows[0][1], visitedAs >= 128 ? 255 : 0) << first << ", " << right;
            ASSERT_EQ(canvas.rows[0][2], 128 + shareOf(visitedAs)) << first << ", " << right;
        }
    }
}

// Along a row the level each pixel is visited with carries the share of
// the pixel before it, clamped; the row below gets two shares per pixel,
// each addition clamped on its own. Rows of four over a row of 50s; the
// last column is not visited and keeps what it was given.
struct RowCase {
    const char* name;
    std::array<uint8_t, 4> levels;
    std::array<int, 4> row;
    std::array<int, 4> below;
};

class DitherRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(DitherRow, CarriesSharesAlong)
{
    const RowCase& c = GetParam();
    GrayCanvas canvas;
    canvas.rows.assign(MIN_CANVAS_ROWS, CanvasRow{});
    for (size_t x = 0; x < 4; ++x) {
        canvas.rows[0][x] = c.levels[x];
        canvas.rows[1][x] = 50;
    }
    Geometry geometry;
    geometry.imageWidth = 4;
    geometry.imageHeight = 2;
    NoProgress progress;
    ditherClassic(canvas, geometry, progress);
    for (size_t x = 0; x < 4; ++x) {
        EXPECT_EQ(canvas.rows[0][x], c.row[x]) << "column " << x;
        EXPECT_EQ(canvas.rows[1][x], c.below[x]) << "column " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DitherRow,
    ::testing::Values(
        // 127 -> 0 (+31); 100 + 31 = 131 -> 255 (-31); 200 - 31 = 169 -> 255
        // (-21, truncated toward zero); 250 - 21 = 229. Below: 81; 50; 50 - 31
        // = 19, then 19 - 21 clamps to 0; 29.
        RowCase{"NoClamp", {127, 100, 200, 250}, {0, 255, 255, 229}, {81, 50, 0, 29}},
        // 250 + 31 clamps to 255, visited white with no error; 100 -> 0 (+25).
        RowCase{"ClampedWhite", {127, 250, 100, 10}, {0, 255, 0, 35}, {81, 81, 75, 75}},
        // 10 - 31 clamps to 0, visited black with no error; 60 -> 0 (+15).
        RowCase{"ClampedBlack", {128, 10, 60, 90}, {255, 0, 0, 105}, {19, 19, 65, 65}}),
    [](const ::testing::TestParamInfo<RowCase>& param) { return param.param.name; });

} // namespace
} // namespace dithra
