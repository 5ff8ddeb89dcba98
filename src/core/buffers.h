// The large working buffers of a run, allocated once after the memory check
// and given back together when the run ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace dithra {

// The widest source accepted: one gray level per pixel fits grayLine.
constexpr int MAX_SOURCE_WIDTH = 2048;
// The longest stored line: 3 bytes per pixel at the widest source.
constexpr size_t RAW_LINE_BYTES = 3 * MAX_SOURCE_WIDTH;
constexpr size_t GRAY_LINE_BYTES = MAX_SOURCE_WIDTH;
// Either side as the geometry and the placement count it: srcWidth,
// srcHeight and the coordinate tables are signed 16-bit.
constexpr uint32_t MAX_GEOMETRY_SIDE = 32767;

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

// The one block all buffers of a run are carved from: allocated without
// throwing, so that a machine short of memory gets the memory error, not
// an abort, and given back as a whole, like the heap released to its mark.
struct BufferArena {
    std::unique_ptr<std::byte[]> bytes;
    size_t size = 0;
    size_t used = 0;
};

// Serves a vector from its arena; without one (a buffer a test builds by
// itself) from the ordinary heap. The arena moves with the vector, so a
// vector made anew for a run replaces the old one whole.
template <typename T>
struct BufferAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    BufferArena* arena = nullptr;
    // Where the arena's bytes lie, kept apart from it: a vector gives its
    // storage back after its arena has gone when a run's buffers are
    // replaced (the arena is moved first), and must not look into it then.
    const std::byte* arenaBegin = nullptr;
    const std::byte* arenaEnd = nullptr;

    BufferAllocator() = default;
    explicit BufferAllocator(BufferArena* from)
        : arena(from), arenaBegin(from->bytes.get()), arenaEnd(from->bytes.get() + from->size)
    {
    }
    template <typename U>
    BufferAllocator(const BufferAllocator<U>& other)
        : arena(other.arena), arenaBegin(other.arenaBegin), arenaEnd(other.arenaEnd)
    {
    }

    T* allocate(size_t count)
    {
        constexpr size_t ALIGN = alignof(std::max_align_t);
        size_t bytes = count * sizeof(T);
        if (arena != nullptr) {
            size_t start = (arena->used + ALIGN - 1) / ALIGN * ALIGN;
            if (start + bytes <= arena->size) {
                arena->used = start + bytes;
                return reinterpret_cast<T*>(arena->bytes.get() + start);
            }
        }
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* pointer, size_t)
    {
        // std::less orders any two pointers, those of other blocks included.
        const auto* at = reinterpret_cast<const std::byte*>(pointer);
        std::less<const std::byte*> before;
        bool inArena = arenaBegin != nullptr && !before(at, arenaBegin) && before(at, arenaEnd);
        if (!inArena)
            ::operator delete(pointer);
    }
    // A copy of a buffer (in a test) lives on the ordinary heap.
    BufferAllocator select_on_container_copy_construction() const { return {}; }

    template <typename U>
    bool operator==(const BufferAllocator<U>& other) const { return arena == other.arena; }
};

template <typename T>
using BufferVector = std::vector<T, BufferAllocator<T>>;

// Gray levels 0 (black) to 255 (white); rows[y][x] is column x of row y.
struct GrayCanvas {
    BufferVector<CanvasRow> rows;
};

struct RunBuffers {
    std::unique_ptr<BufferArena> arena;  // first, so that it goes last
    BufferVector<uint8_t> monoBitmap;
    BufferVector<uint8_t> grayLine;
    BufferVector<uint8_t> rawLine;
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

// Allocates every buffer for canvas rows 0 to lastRow, line buffers
// cleared; false when the memory cannot be had (the buffers are then as
// they were).
bool allocateBuffers(RunBuffers& buffers, uint16_t lastRow);

} // namespace dithra
