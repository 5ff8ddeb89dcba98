// The k x k reduction of large sources: the factor, the rounding, and the
// blocks cut by the right edge and the last line.
#include "input/block_reducer.h"

#include <gtest/gtest.h>

#include <vector>

namespace dithra::test {

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BlockReducer, FactorIsTheSmallestThatFitsBothLimits)
{
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t factor;
    };
    const Case cases[] = {
        {2048, 32767, 1}, {2049, 10, 2}, {4096, 3000, 2}, {4097, 3000, 3},
        {4000, 3000, 2},  {12000, 9000, 6}, {100, 32768, 2}, {3000, 100000, 4},
        {1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reductionFactor(c.width, c.height), c.factor) << c.width << " x " << c.height;
        uint32_t k = c.factor;
        EXPECT_LE((c.width + k - 1) / k, MAX_PLACED_WIDTH);
        EXPECT_LE((c.height + k - 1) / k, MAX_GEOMETRY_SIDE);
    }
}

// Runs a one-channel picture of rows through the reducer; the reduced
// lines in order.
std::vector<Bytes> reduce(const std::vector<Bytes>& rows, unsigned channels, uint32_t factor)
{
    BlockReducer reducer;
    uint32_t width = static_cast<uint32_t>(rows[0].size() / channels);
    startBlockReducer(reducer, width, static_cast<uint32_t>(rows.size()), channels, factor);
    std::vector<Bytes> out;
    for (const Bytes& row : rows) {
        Bytes reduced(size_t{reducer.width} * channels, 0xEE);
        if (addReducerLine(reducer, row.data(), reduced.data()))
            out.push_back(reduced);
    }
    EXPECT_EQ(out.size(), reducer.height);
    return out;
}

TEST(BlockReducer, BlocksAverageRoundedHalfUpAndEdgeBlocksAverageWhatTheyHold)
{
    // 5 x 3 by 2: blocks of 2 x 2, 2 x 2, 1 x 2 on the first two lines,
    // then 2 x 1, 2 x 1, 1 x 1 on the last.
    const std::vector<Bytes> rows = {
        {0, 1, 10, 20, 7},
        {1, 1, 30, 41, 8},
        {100, 50, 255, 254, 9},
    };
    std::vector<Bytes> out = reduce(rows, 1, 2);
    ASSERT_EQ(out.size(), 2u);
    // (0+1+1+1)/4 = 0.75 -> 1; (10+20+30+41)/4 = 25.25 -> 25; (7+8)/2 = 7.5 -> 8
    EXPECT_EQ(out[0], (Bytes{1, 25, 8}));
    // 75; 254.5 -> 255; 9
    EXPECT_EQ(out[1], (Bytes{75, 255, 9}));
}

TEST(BlockReducer, ChannelsAreAveragedEachOnItsOwn)
{
    const std::vector<Bytes> rows = {
        {255, 0, 10, 0, 0, 11, 1, 2, 3},
        {255, 0, 10, 0, 255, 12, 4, 5, 6},
        {0, 0, 0, 0, 0, 0, 200, 100, 50},
    };
    // 3 x 3 by 3: one block of all nine pixels.
    std::vector<Bytes> out = reduce(rows, 3, 3);
    ASSERT_EQ(out.size(), 1u);
    // red (255+0+1+255+0+4+0+0+200)/9 = 79.4; green 362/9 = 40.2; blue 102/9 = 11.3
    EXPECT_EQ(out[0], (Bytes{79, 40, 11}));

    // Factor 1 passes the pixels through.
    std::vector<Bytes> same = reduce(rows, 3, 1);
    EXPECT_EQ(same, rows);
}

} // namespace

} // namespace dithra::test
