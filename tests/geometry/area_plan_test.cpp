// The -q resampler shrinking along a line, through the per-run plan of
// where output positions end: the worked values of the truncating
// area average, and the case where every whole pixel's term truncates to 0.
#include "core/buffers.h"
#include "geometry/area_resampler.h"
#include "geometry/coordinate_maps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dithra {
namespace {

// One source line of the given levels shrunk to `positions` output
// positions; the source has two lines so that line 0 falls exactly on
// output row 0, which then holds the resampled line as it is. With
// `reused`, the line goes through that state as it stands, without the
// reset a run begins with, so only the plan's own guard can notice that
// it was made for another line.
std::vector<int> shrinkLine(const std::vector<uint8_t>& levels, unsigned positions,
                            AreaState* reused = nullptr)
{
    SourceInfo source;
    source.bottomLineFirst = false;  // output row 0 is canvas row 0
    source.srcWidth = static_cast<int16_t>(levels.size());
    source.srcHeight = 2;
    Geometry geometry;
    geometry.imageWidth = static_cast<uint16_t>(positions);
    geometry.imageHeight = 2;
    ConversionSettings settings;
    settings.highQuality = true;
    auto maps = std::make_unique<CoordinateMaps>();
    auto fresh = std::make_unique<AreaState>();
    AreaState& area = reused ? *reused : *fresh;
    buildSourceMaps(*maps, source, geometry, settings);
    buildCanvasMaps(*maps, source, geometry, settings);
    if (!reused)
        resetAreaState(area, source);
    GrayCanvas canvas;
    canvas.rows.assign(MIN_CANVAS_ROWS, CanvasRow{});
    std::vector<uint8_t> grayLine(GRAY_LINE_BYTES, 0);
    std::copy(levels.begin(), levels.end(), grayLine.begin());
    uint16_t nextAcross = 0;
    placeLineArea(area, *maps, geometry, source, false, 0, grayLine.data(), canvas, nextAcross);
    return std::vector<int>(canvas.rows[0].begin(), canvas.rows[0].begin() + positions);
}

TEST(AreaPlan, WorkedValues)
{
    EXPECT_EQ(shrinkLine({10, 20, 30, 40, 50}, 3), (std::vector<int>{14, 30, 46}));
    EXPECT_EQ(shrinkLine({255, 0, 255, 0, 255, 0}, 4), (std::vector<int>{170, 170, 85, 85}));
    EXPECT_EQ(shrinkLine({100, 100, 100}, 2), (std::vector<int>{99, 99}));
}

TEST(AreaPlan, WhiteLinesAtTheShiftBoundary)
{
    // 256 pixels use xShift 1: the halved weights lose a little.
    for (int level : shrinkLine(std::vector<uint8_t>(256, 255), 255)) {
        EXPECT_GE(level, 252);
        EXPECT_LE(level, 254);
    }
    // 255 pixels use no shift and stay white.
    for (int level : shrinkLine(std::vector<uint8_t>(255, 255), 254))
        EXPECT_EQ(level, 255);
}

TEST(AreaPlan, TermsThatAllTruncateToZero)
{
    // 2,048 pixels to 15 positions: xShift 3, so a pixel weighs 15 >> 3 = 1
    // against a divisor of 2048 >> 3 = 256, and 255 x 1 / 256 is 0; the
    // split pixels weigh at most 1 as well. A white line comes out black.
    for (int level : shrinkLine(std::vector<uint8_t>(2048, 255), 15))
        EXPECT_EQ(level, 0);
    // 1,024 pixels to 8 positions: 128 pixels of weight 8 >> 3 = 1 each
    // against 1024 >> 3 = 128 per position, splits falling exactly on the
    // ends. Each pixel of 255 adds 1, so a white line gives 128.
    for (int level : shrinkLine(std::vector<uint8_t>(1024, 255), 8))
        EXPECT_EQ(level, 128);
}

TEST(AreaPlan, APlanIsRebuiltForAnotherLineLength)
{
    // One state planned for 5 pixels over 3 positions, then handed lines of
    // other lengths and position counts (all without a shift, so the plan
    // is all that differs): each must be planned anew.
    auto area = std::make_unique<AreaState>();
    SourceInfo first;
    first.srcWidth = 5;
    first.srcHeight = 2;
    resetAreaState(*area, first);
    EXPECT_EQ(shrinkLine({10, 20, 30, 40, 50}, 3, area.get()), (std::vector<int>{14, 30, 46}));
    EXPECT_EQ(shrinkLine({100, 100, 100}, 2, area.get()), (std::vector<int>{99, 99}));
    EXPECT_EQ(shrinkLine({255, 0, 255, 0, 255, 0}, 4, area.get()), (std::vector<int>{170, 170, 85, 85}));
    EXPECT_EQ(shrinkLine({10, 20, 30, 40, 50, 60}, 3, area.get()), (std::vector<int>{15, 35, 55}));
}

} // namespace
} // namespace dithra
