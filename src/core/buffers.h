// The large working buffers of a run, allocated once after the memory check
// and given back together when the run ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dithra {

// The widest source accepted: one gray level per pixel fits grayLine.
constexpr int MAX_SOURCE_WIDTH = 2048;
// The longest stored line: 3 bytes per pixel at the widest source.
constexpr size_t RAW_LINE_BYTES = 3 * MAX_SOURCE_WIDTH;
constexpr size_t GRAY_LINE_BYTES = MAX_SOURCE_WIDTH;

// The palmtop screen is 640 pixels wide and 200 rows high. The output frame
// is at most as wide as the screen and at most 480 rows high.
constexpr int CANVAS_WIDTH = 640;
constexpr int SCREEN_ROWS = 200;
constexpr int MAX_OUT_HEIGHT = 480;
// At least the screen's rows are allocated, whatever the frame.
constexpr int MIN_CANVAS_ROWS = SCREEN_ROWS;

// The packed bitmap: an 8-byte header of four 16-bit words (filled only by
// the preview) and 480 rows of 640 one-bit pixels, leftmost pixel in the
// most significant bit.
constexpr size_t MONO_HEADER_BYTES = 8;
constexpr size_t MONO_ROW_BYTES = 80;
constexpr size_t MONO_ROWS = MAX_OUT_HEIGHT;
constexpr size_t MONO_BITMAP_BYTES = MONO_HEADER_BYTES + MONO_ROWS * MONO_ROW_BYTES;

using CanvasRow = std::array<uint8_t, CANVAS_WIDTH>;

// Gray levels 0 (black) to 255 (white); rows[y][x] is column x of row y.
struct GrayCanvas {
    std::vector<CanvasRow> rows;
};

struct RunBuffers {
    std::vector<uint8_t> monoBitmap;
    std::vector<uint8_t> grayLine;
    std::vector<uint8_t> rawLine;
    GrayCanvas canvas;
};

inline uint8_t* monoRow(RunBuffers& buffers, size_t row)
{
    return buffers.monoBitmap.data() + MONO_HEADER_BYTES + row * MONO_ROW_BYTES;
}

inline const uint8_t* monoRow(const RunBuffers& buffers, size_t row)
{
    return buffers.monoBitmap.data() + MONO_HEADER_BYTES + row * MONO_ROW_BYTES;
}

// Allocates every buffer for canvas rows 0 to lastRow, line buffers cleared.
void allocateBuffers(RunBuffers& buffers, uint16_t lastRow);

} // namespace dithra
