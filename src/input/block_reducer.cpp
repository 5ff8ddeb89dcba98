/*
 * Turns source lines, handed in one at a time, into lines of block means. The line functions add
 * their pixels to the per-block totals in BlockReducer, or a whole line's colour to uniformSums,
 * and all end in finishLine, which counts the line and divides once a block is full.
 * startBlockReducer has to come first, since it sizes the totals and lists the blocks;
 * restrictReducerColumns may then shorten that list, which the summing and writing loops follow.
 * Pixel lines and uniform lines may be mixed within one block, because finishLine joins both kinds
 * of total.
 */
#include "input/block_reducer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace dithra {

namespace {

// Rounds up after dividing, since a + b - 1 could wrap for a near the top of 32 bits; b must not
// be 0.
uint32_t ceilDiv(uint32_t a, uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The source columns of block b: from its first to one past its last.
uint32_t blockStart(const BlockReducer& reducer, uint32_t block) { return block * reducer.factor; }
// The right edge cuts the last block: with a width of 10 and a factor of 4, block 2 runs from 8 to
// 10 and has two columns.
uint32_t blockEnd(const BlockReducer& reducer, uint32_t block)
{
    return std::min(blockStart(reducer, block) + reducer.factor, reducer.sourceWidth);
}

// Counts the line and, when it completes a block of lines (or is the last
// line), writes the means of the blocks read and starts the next block.
bool finishLine(BlockReducer& reducer, uint8_t* reduced)
{
    const uint32_t k = reducer.factor;
    const unsigned channels = reducer.channels;
    ++reducer.linesRead;
    ++reducer.linesInBlock;
    // Ten lines with a factor of 4 make blocks of 4, 4 and 2 lines; the second test closes the
    // short one.
    if (reducer.linesInBlock < k && reducer.linesRead < reducer.sourceHeight)
        return false;

    if (!reducer.blockSummed && channels == 3) {
        // Lines of one colour only: every block of k columns has one mean,
        // the last block its own when the edge cuts it.
        uint8_t whole[3];
        // The number of columns cancels out of the mean, so a cut block gets the same value as a
        // full one. Two lines with red 10 and 13 give (23 + 1) / 2 = 12.
        for (unsigned c = 0; c < 3; ++c)
            whole[c] = static_cast<uint8_t>((reducer.uniformSums[c] + reducer.linesInBlock / 2) / reducer.linesInBlock);
        for (uint32_t block : reducer.blocks) {
            uint8_t* out = reduced + size_t{block} * 3;
            out[0] = whole[0];
            out[1] = whole[1];
            out[2] = whole[2];
        }
        // The per-block sums need no clearing here, as no line of this block was added to them.
        for (uint32_t& sum : reducer.uniformSums)
            sum = 0;
        reducer.linesInBlock = 0;
        return true;
    }
    for (uint32_t block : reducer.blocks) {
        const uint32_t columns = blockEnd(reducer, block) - blockStart(reducer, block);
        const uint32_t count = columns * reducer.linesInBlock;
        uint32_t* sum = reducer.sums.data() + size_t{block} * channels;
        uint8_t* out = reduced + size_t{block} * channels;
        for (unsigned c = 0; c < channels; ++c) {
            // A uniform line counts once for every column of the block. With 2 columns, a pixel
            // line adding 30 and a uniform line of 20, the total is 70 over 4 pixels, and (70 + 2)
            // / 4 gives 18.
            const uint32_t total = sum[c] + reducer.uniformSums[c] * columns;
            out[c] = static_cast<uint8_t>((total + count / 2) / count);
            sum[c] = 0;
        }
    }
    for (uint32_t& sum : reducer.uniformSums)
        sum = 0;
    reducer.linesInBlock = 0;
    reducer.blockSummed = false;
    return true;
}

// Three bytes a pixel, red at offset red and blue at 2 - red.
template <unsigned Red>
void addColourPixels(BlockReducer& reducer, const uint8_t* line)
{
    for (uint32_t block : reducer.blocks) {
        uint32_t* sum = reducer.sums.data() + size_t{block} * 3;
        uint32_t red = 0;
        uint32_t green = 0;
        uint32_t blue = 0;
        const uint8_t* pixel = line + size_t{blockStart(reducer, block)} * 3;
        const uint8_t* end = line + size_t{blockEnd(reducer, block)} * 3;
        for (; pixel < end; pixel += 3) {
            red += pixel[Red];
            green += pixel[1];
            blue += pixel[2 - Red];
        }
        sum[0] += red;
        sum[1] += green;
        sum[2] += blue;
    }
}

// The set bits of a word, in plain arithmetic: a baseline x86-64 build
// has no population-count instruction, and the library's function costs
// a call a byte.
uint32_t setBitsOf(uint64_t word)
{
    // Each pair of bits becomes its own count, 11 turning into 10; the next two steps add
    // neighbours into fields of four and then eight bits.
    word -= (word >> 1) & 0x5555555555555555ull;
    word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    // The product gathers the eight byte counts in its top byte, where their sum, at most 64,
    // fits.
    return static_cast<uint32_t>((word * 0x0101010101010101ull) >> 56);
}

constexpr auto BITS_IN_BYTE = [] {
    std::array<uint8_t, 256> bits{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned b = byte; b != 0; b >>= 1)
            bits[byte] = static_cast<uint8_t>(bits[byte] + (b & 1));
    return bits;
}();

// The set bits of a one-bit line from column first to one before last,
// leftmost pixel in the most significant bit.
uint32_t setBitsBetween(const uint8_t* line, uint32_t first, uint32_t last)
{
    // Single bits lead up to a byte boundary, then come words, bytes and the leftover bits: first
    // 6 and last 21 take 2 bits, one byte and 5 bits.
    uint32_t count = 0;
    uint32_t x = first;
    while (x < last && (x & 7) != 0) {
        count += (line[x >> 3] >> (7 - (x & 7))) & 1u;
        ++x;
    }
    // A word is read only while 64 columns remain, so no byte past the range is touched; the order
    // of its bytes does not matter to a count.
    for (; x + 64 <= last; x += 64) {
        uint64_t word = 0;
        std::memcpy(&word, line + (x >> 3), sizeof word);
        count += setBitsOf(word);
    }
    for (; x + 8 <= last; x += 8)
        count += BITS_IN_BYTE[line[x >> 3]];
    for (; x < last; ++x)
        count += (line[x >> 3] >> (7 - (x & 7))) & 1u;
    return count;
}

// Two products a channel replace a lookup per pixel: a block line of 5 columns with 2 set bits
// adds entry 1 twice and entry 0 three times.
void addOneBitPixels(BlockReducer& reducer, const uint8_t* line, const uint8_t (*palette)[3])
{
    for (uint32_t block : reducer.blocks) {
        const uint32_t first = blockStart(reducer, block);
        const uint32_t last = blockEnd(reducer, block);
        const uint32_t ones = setBitsBetween(line, first, last);
        const uint32_t zeros = last - first - ones;
        uint32_t* sum = reducer.sums.data() + size_t{block} * 3;
        for (unsigned c = 0; c < 3; ++c)
            sum[c] += ones * palette[1][c] + zeros * palette[0][c];
    }
}

// Red, green and blue of an entry side by side in one word, 21 bits each:
// a block line of at most 64 pixels sums to at most 16,320 a channel.
uint64_t packedColour(const uint8_t rgb[3])
{
    return uint64_t{rgb[0]} | (uint64_t{rgb[1]} << 21) | (uint64_t{rgb[2]} << 42);
}

constexpr uint64_t CHANNEL_BITS = (uint64_t{1} << 21) - 1;

template <unsigned Bits>
void addIndexedPixels(BlockReducer& reducer, const uint8_t* line, const uint8_t (*palette)[3])
{
    // Only the first 2^Bits entries are filled, and an index of that many bits cannot reach the
    // others; the palette must have as many entries.
    uint64_t packed[256];
    for (unsigned i = 0; i < (1u << Bits); ++i)
        packed[i] = packedColour(palette[i]);
    for (uint32_t block : reducer.blocks) {
        uint64_t total = 0;
        for (uint32_t x = blockStart(reducer, block), end = blockEnd(reducer, block); x < end; ++x) {
            // Four-bit pixels lie two to a byte, the left one in the high half: 3A hex holds index
            // 3 at an even x and index 10 at the odd x after it.
            const unsigned index = Bits == 8 ? line[x] : ((x & 1) ? line[x >> 1] & 0x0Fu : line[x >> 1] >> 4);
            total += packed[index];
        }
        uint32_t* sum = reducer.sums.data() + size_t{block} * 3;
        sum[0] += static_cast<uint32_t>(total & CHANNEL_BITS);
        sum[1] += static_cast<uint32_t>((total >> 21) & CHANNEL_BITS);
        // Blue lies topmost, so the shift alone isolates it.
        sum[2] += static_cast<uint32_t>(total >> 42);
    }
}

} // namespace

uint32_t reductionFactor(uint32_t width, uint32_t height)
{
    // ceil(width / k) fits a limit exactly when k is at least width / limit, so each rounded-up
    // quotient is the smallest factor for its side, and the larger one serves both. A width of
    // 5,000 against 2,048 gives 3, and 1,667 reduced columns.
    return std::max({uint32_t{1}, ceilDiv(width, MAX_PLACED_WIDTH), ceilDiv(height, MAX_GEOMETRY_SIDE)});
}

// factor must not be 0, and channels must not exceed 3, the length of uniformSums. Every total and
// count is reset, so a reducer can be started again for another source.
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
    for (uint32_t& sum : reducer.uniformSums)
        sum = 0;
    reducer.blockSummed = false;
    reducer.blocks.resize(reducer.width);
    for (uint32_t block = 0; block < reducer.width; ++block)
        reducer.blocks[block] = block;
}

// Comparing with the last block kept is enough to drop repeats, because the list does not
// decrease: 3, 3, 5 becomes 3, 5. Columns beyond the reduced width are dropped too. If none
// remain, the loops visit no block and no pixel is written.
void restrictReducerColumns(BlockReducer& reducer, const uint16_t* reducedXMap, unsigned count)
{
    reducer.blocks.clear();
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t block = reducedXMap[i];
        if (block < reducer.width && (reducer.blocks.empty() || reducer.blocks.back() != block))
            reducer.blocks.push_back(block);
    }
}

bool addReducerLine(BlockReducer& reducer, const uint8_t* line, uint8_t* reduced)
{
    const unsigned channels = reducer.channels;
    // Has to be set before finishLine, which for three channels would otherwise take the uniform
    // path, ignore these sums and leave them to the next block.
    reducer.blockSummed = true;
    if (channels == 3) {
        addColourPixels<0>(reducer, line);
        return finishLine(reducer, reduced);
    }
    for (uint32_t block : reducer.blocks) {
        uint32_t* sum = reducer.sums.data() + size_t{block} * channels;
        for (uint32_t x = blockStart(reducer, block), end = blockEnd(reducer, block); x < end; ++x) {
            const uint8_t* pixel = line + size_t{x} * channels;
            for (unsigned c = 0; c < channels; ++c)
                sum[c] += pixel[c];
        }
    }
    return finishLine(reducer, reduced);
}

bool addReducerBlueFirstLine(BlockReducer& reducer, const uint8_t* line, uint8_t* reduced)
{
    // Needs a reducer started with three channels, as addColourPixels steps through line and sums
    // by three.
    reducer.blockSummed = true;
    addColourPixels<2>(reducer, line);
    return finishLine(reducer, reduced);
}

bool addReducerPaletteLine(BlockReducer& reducer, const uint8_t* line, unsigned bits,
                           const uint8_t (*palette)[3], uint8_t* reduced)
{
    // The sums must be laid out for three channels here as well; any value of bits other than 1 or
    // 4 is read as 8.
    reducer.blockSummed = true;
    if (bits == 1)
        addOneBitPixels(reducer, line, palette);
    else if (bits == 4)
        addIndexedPixels<4>(reducer, line, palette);
    else
        addIndexedPixels<8>(reducer, line, palette);
    return finishLine(reducer, reduced);
}

bool addReducerUniformLine(BlockReducer& reducer, const uint8_t rgb[3], uint8_t* reduced)
{
    // blockSummed stays as it is, since sums is not touched; a block made up only of such lines
    // can then take the short path in finishLine.
    for (unsigned c = 0; c < reducer.channels; ++c)
        reducer.uniformSums[c] += rgb[c];
    return finishLine(reducer, reduced);
}

uint32_t skipReducerBlock(BlockReducer& reducer)
{
    // The last block may be shorter. At the start of a block linesInBlock and the totals are zero,
    // so advancing linesRead alone keeps the state consistent; once all lines are read the result
    // is 0.
    const uint32_t lines = std::min(reducer.factor, reducer.sourceHeight - reducer.linesRead);
    reducer.linesRead += lines;
    return lines;
}

} // namespace dithra
