// Sources larger than the placement can take (wider than 2,048 pixels, or
// more lines than its 16-bit arithmetic counts) are first reduced by the
// smallest whole factor k that brings them within both limits: each block
// of k by k pixels, counted from the first stored line and column, becomes
// one pixel, each channel the block's mean rounded to nearest (half up).
// Blocks cut by the right edge or by the last line average the pixels they
// hold. The stored lines pass through k at a time, so only the sums of one
// reduced line are held.
//
// The work follows what the file holds, not its declared size: a line of
// one colour (an empty run-length line, say) costs nothing until its block
// is complete, palette lines are summed without being turned into colours
// first (one-bit lines by counting their set bits a block at a time), and
// only the blocks the placement reads are summed at all.
#pragma once

#include "input/source_limits.h"

#include <cstdint>
#include <vector>

namespace dithra {

struct BlockReducer {
    uint32_t factor = 1;
    uint32_t sourceWidth = 0;
    uint32_t sourceHeight = 0;
    uint32_t width = 0;            // of a reduced line
    uint32_t height = 0;           // reduced lines in all
    unsigned channels = 3;
    uint32_t linesRead = 0;        // source lines added so far
    uint32_t linesInBlock = 0;     // of the block being summed
    std::vector<uint32_t> sums;    // width * channels
    // Lines of one colour in the block being summed: the sum of their
    // colours, added to every block when the block is complete.
    uint32_t uniformSums[3] = {};
    bool blockSummed = false;      // some line of the block added pixel by pixel
    // The blocks whose means the placement reads, ascending; all of them
    // when empty.
    std::vector<uint32_t> blocks;
};

// The smallest k for which ceil(width / k) and ceil(height / k) fit the
// limits; 1 when the source fits as it is.
uint32_t reductionFactor(uint32_t width, uint32_t height);

void startBlockReducer(BlockReducer& reducer, uint32_t width, uint32_t height,
                       unsigned channels, uint32_t factor);

// Only the reduced pixels of reducedXMap[0 .. count - 1] (a non-decreasing
// list of reduced columns) are needed; the others are left as they are in
// the reduced lines written.
void restrictReducerColumns(BlockReducer& reducer, const uint16_t* reducedXMap, unsigned count);

// Adds the next source line (width * channels bytes, channels interleaved).
// True when it completes a reduced line, which is then written to reduced
// (reducer.width * channels bytes).
bool addReducerLine(BlockReducer& reducer, const uint8_t* line, uint8_t* reduced);

// The same for a line of three bytes a pixel stored blue first.
bool addReducerBlueFirstLine(BlockReducer& reducer, const uint8_t* line, uint8_t* reduced);

// The same for a line of palette indices of 1, 4 or 8 bits (the layout of
// an uncompressed bitmap's lines), palette giving red, green and blue.
bool addReducerPaletteLine(BlockReducer& reducer, const uint8_t* line, unsigned bits,
                           const uint8_t (*palette)[3], uint8_t* reduced);

// The same for a line whose every pixel is rgb.
bool addReducerUniformLine(BlockReducer& reducer, const uint8_t rgb[3], uint8_t* reduced);

// Passes over the source lines of the next reduced line, for a reduced
// line that places nothing; at the start of a block only. Returns how
// many source lines it stands for.
uint32_t skipReducerBlock(BlockReducer& reducer);

} // namespace dithra
