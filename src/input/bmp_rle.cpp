#include "input/bmp_rle.h"

#include <cstring>

namespace dithra {

namespace {

constexpr int ESCAPE_END_OF_LINE = 0;
constexpr int ESCAPE_END_OF_PICTURE = 1;
constexpr int ESCAPE_DELTA = 2;

// Lines start cleared, so setting a pixel is an OR of its index. Pixels
// in the padding are dropped.
void setPixel(const RleState& state, uint8_t* line, uint32_t x, unsigned index)
{
    if (x >= state.width)
        return;
    if (state.bitsPerPixel == 8) {
        line[x] = static_cast<uint8_t>(index);
        return;
    }
    line[x >> 1] |= static_cast<uint8_t>((x & 1) ? index & 0x0F : (index & 0x0F) << 4);
}

// The index of pixel i of a run or a literal stretch made of byte value:
// the byte itself, or its halves in turn.
unsigned pixelOf(const RleState& state, int value, uint32_t i)
{
    if (state.bitsPerPixel == 8)
        return static_cast<unsigned>(value);
    return (i & 1) ? static_cast<unsigned>(value) & 0x0F : static_cast<unsigned>(value) >> 4;
}

bool fitsLine(const RleState& state, uint32_t count)
{
    return count <= state.paddedWidth - state.cursorX;
}

RunError readLiteral(RleState& state, ByteFeed& feed, uint8_t* line, uint32_t count)
{
    if (!fitsLine(state, count))
        return RunError::BMP_DATA_REFUSED;
    uint32_t bytes = state.bitsPerPixel == 8 ? count : (count + 1) / 2;
    int value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (state.bitsPerPixel == 8 || (i & 1) == 0) {
            value = nextByte(feed);
            if (value < 0)
                return RunError::ABNORMAL_END;
        }
        setPixel(state, line, state.cursorX++, pixelOf(state, value, i));
    }
    if ((bytes & 1) != 0 && nextByte(feed) < 0)  // the padding byte
        return RunError::ABNORMAL_END;
    return RunError::NONE;
}

// Pixels of index 0 leave the line as clear as it was.
void markWritten(RleState& state, bool nonzero)
{
    if (!nonzero)
        return;
    state.lineClean = false;
    state.lineEmpty = false;
}

} // namespace

void startRle(RleState& state, uint32_t width, uint32_t height, unsigned bitsPerPixel)
{
    state = RleState{};
    state.width = width;
    state.height = height;
    state.bitsPerPixel = bitsPerPixel;
    const uint64_t pixelsPerWord = 32 / bitsPerPixel;
    state.paddedWidth = static_cast<uint32_t>((width + pixelsPerWord - 1) / pixelsPerWord * pixelsPerWord);
}

uint32_t rleLineBytes(const RleState& state)
{
    return state.bitsPerPixel == 8 ? state.width : (state.width + 1) / 2;
}

RunError decodeRleLine(RleState& state, ByteFeed& feed, uint8_t* line)
{
    if (!state.lineClean)
        std::memset(line, 0, rleLineBytes(state));
    state.lineClean = true;
    state.lineEmpty = true;
    const uint32_t y = state.line++;
    // A delta past this line, or the end of the picture, left it empty.
    if (state.ended || state.cursorY > y)
        return RunError::NONE;

    for (;;) {
        int count = nextByte(feed);
        int value = nextByte(feed);
        if (count < 0 || value < 0)
            return RunError::ABNORMAL_END;
        if (count > 0) {
            uint32_t run = static_cast<uint32_t>(count);
            if (!fitsLine(state, run))
                return RunError::BMP_DATA_REFUSED;
            markWritten(state, value != 0);
            for (uint32_t i = 0; i < run; ++i)
                setPixel(state, line, state.cursorX++, pixelOf(state, value, i));
            continue;
        }
        if (value == ESCAPE_END_OF_LINE) {
            state.cursorX = 0;
            ++state.cursorY;
            // The end of the picture still follows the last line: a file
            // without it has been cut.
            if (state.cursorY == state.height) {
                if (nextByte(feed) < 0 || nextByte(feed) < 0)
                    return RunError::ABNORMAL_END;
                state.ended = true;
            }
            return RunError::NONE;
        }
        if (value == ESCAPE_END_OF_PICTURE) {
            state.ended = true;
            return RunError::NONE;
        }
        if (value == ESCAPE_DELTA) {
            int dx = nextByte(feed);
            int dy = nextByte(feed);
            if (dx < 0 || dy < 0)
                return RunError::ABNORMAL_END;
            if (!fitsLine(state, static_cast<uint32_t>(dx)) ||
                static_cast<uint32_t>(dy) >= state.height - state.cursorY)
                return RunError::BMP_DATA_REFUSED;
            state.cursorX += static_cast<uint32_t>(dx);
            state.cursorY += static_cast<uint32_t>(dy);
            if (dy > 0)
                return RunError::NONE;
            continue;
        }
        markWritten(state, true);
        RunError error = readLiteral(state, feed, line, static_cast<uint32_t>(value));
        if (error != RunError::NONE)
            return error;
    }
}

} // namespace dithra
