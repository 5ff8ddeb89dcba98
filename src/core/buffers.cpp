#include "core/buffers.h"

namespace dithra {

void allocateBuffers(RunBuffers& buffers, uint16_t lastRow)
{
    buffers.monoBitmap.assign(MONO_BITMAP_BYTES, 0);
    buffers.grayLine.assign(GRAY_LINE_BYTES, 0);
    buffers.rawLine.assign(RAW_LINE_BYTES, 0);
    buffers.canvas.rows.assign(size_t{lastRow} + 1, CanvasRow{});
}

} // namespace dithra
