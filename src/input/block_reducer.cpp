#include "input/block_reducer.h"

#include <algorithm>
#include <cstddef>

namespace dithra {

namespace {

uint32_t ceilDiv(uint32_t a, uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

} // namespace

uint32_t reductionFactor(uint32_t width, uint32_t height)
{
    return std::max({uint32_t{1}, ceilDiv(width, MAX_PLACED_WIDTH), ceilDiv(height, MAX_GEOMETRY_SIDE)});
}

void startBlockReducer(BlockReducer& reducer, uint32_t width, uint32_t height,
                       unsigned channels, uint32_t factor)
{
    reducer.factor = factor;
    reducer.sourceWidth = width;
    reducer.sourceHeight = height;
    reducer.width = ceilDiv(width, factor);
    reducer.height = ceilDiv(height, factor);
    reducer.channels = channels;
    reducer.linesRead = 0;
    reducer.linesInBlock = 0;
    reducer.sums.assign(size_t{reducer.width} * channels, 0);
}

bool addReducerLine(BlockReducer& reducer, const uint8_t* line, uint8_t* reduced)
{
    const uint32_t k = reducer.factor;
    const unsigned channels = reducer.channels;
    uint32_t* sums = reducer.sums.data();
    for (uint32_t block = 0, x = 0; block < reducer.width; ++block) {
        const uint32_t end = std::min(x + k, reducer.sourceWidth);
        uint32_t* sum = sums + size_t{block} * channels;
        for (; x < end; ++x) {
            const uint8_t* pixel = line + size_t{x} * channels;
            for (unsigned c = 0; c < channels; ++c)
                sum[c] += pixel[c];
        }
    }
    ++reducer.linesRead;
    ++reducer.linesInBlock;
    if (reducer.linesInBlock < k && reducer.linesRead < reducer.sourceHeight)
        return false;

    for (uint32_t block = 0; block < reducer.width; ++block) {
        const uint32_t columns = std::min(k, reducer.sourceWidth - block * k);
        const uint32_t count = columns * reducer.linesInBlock;
        uint32_t* sum = sums + size_t{block} * channels;
        uint8_t* out = reduced + size_t{block} * channels;
        for (unsigned c = 0; c < channels; ++c) {
            out[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
            sum[c] = 0;
        }
    }
    reducer.linesInBlock = 0;
    return true;
}

uint32_t skipReducerBlock(BlockReducer& reducer)
{
    const uint32_t lines = std::min(reducer.factor, reducer.sourceHeight - reducer.linesRead);
    reducer.linesRead += lines;
    return lines;
}

} // namespace dithra
