// The error share of a visited pixel, for every gray level: a quarter of
// (2 x error) / 8, truncated toward zero, added to each of the right, lower
// and lower-right neighbours and clamped at every addition.
#include "common/buffers.h"
#include "common/memory_platform.h"
#include "tone/dither.h"

#include <gtest/gtest.h>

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
    MemoryPlatform platform;
    ditherCanvas(platform, canvas, geometry, THRESHOLD);
    return {canvas.rows[5][3], canvas.rows[5][4], canvas.rows[6][3], canvas.rows[6][4]};
}

TEST(DitherShare, EveryLevel)
{
    for (int level = 0; level < 256; ++level) {
        const int quantised = level >= 128 ? 255 : 0;
        const int share = (2 * (level - quantised)) / 8;  // C++ truncates toward zero
        Visit v = visitOne(level, 128);  // 128 + share never needs the clamp
        EXPECT_EQ(v.visited, quantised) << "level " << level;
        EXPECT_EQ(v.right, 128 + share) << "level " << level;
        EXPECT_EQ(v.below, 128 + share) << "level " << level;
        EXPECT_EQ(v.belowRight, 128 + share) << "level " << level;
    }
}

TEST(DitherShare, WorkedValues)
{
    Visit dark = visitOne(127, 100);
    EXPECT_EQ(dark.visited, 0);
    EXPECT_EQ(dark.right, 131);
    Visit light = visitOne(128, 100);
    EXPECT_EQ(light.visited, 255);
    EXPECT_EQ(light.right, 69);
    EXPECT_EQ(visitOne(3, 100).right, 100);
    EXPECT_EQ(visitOne(252, 100).right, 100);
    // The amount cut off by the clamp is not carried anywhere.
    EXPECT_EQ(visitOne(127, 250).belowRight, 255);
    EXPECT_EQ(visitOne(128, 10).below, 0);
}

} // namespace
} // namespace dithra
