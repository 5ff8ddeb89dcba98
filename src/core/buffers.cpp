#include "core/buffers.h"

namespace dithra {

namespace {

// Each buffer may begin up to one alignment step past the end of the one
// before it.
constexpr size_t BUFFER_COUNT = 4;
constexpr size_t ALIGNMENT_SLACK = BUFFER_COUNT * alignof(std::max_align_t);

} // namespace

bool allocateBuffers(RunBuffers& buffers, uint16_t lastRow)
{
    const size_t rows = size_t{lastRow} + 1;
    const size_t need = MONO_BITMAP_BYTES + GRAY_LINE_BYTES + RAW_LINE_BYTES + rows * sizeof(CanvasRow) +
                        ALIGNMENT_SLACK;
    std::unique_ptr<BufferArena> arena(new (std::nothrow) BufferArena);
    if (!arena)
        return false;
    arena->bytes.reset(new (std::nothrow) std::byte[need]);
    if (!arena->bytes)
        return false;
    arena->size = need;

    BufferAllocator<uint8_t> bytes(arena.get());
    buffers.monoBitmap = BufferVector<uint8_t>(MONO_BITMAP_BYTES, 0, bytes);
    buffers.grayLine = BufferVector<uint8_t>(GRAY_LINE_BYTES, 0, bytes);
    buffers.rawLine = BufferVector<uint8_t>(RAW_LINE_BYTES, 0, bytes);
    buffers.canvas.rows = BufferVector<CanvasRow>(rows, CanvasRow{}, BufferAllocator<CanvasRow>(arena.get()));
    // The previous run's arena goes only now that nothing is served from it.
    std::swap(buffers.arena, arena);
    return true;
}

} // namespace dithra
