#include "output/preview.h"

#include "core/byte_order.h"

namespace dithra {

namespace {

void putHeaderWord(uint8_t* header, unsigned index, uint16_t value)
{
    writeLittle16(header + 2 * index, value);
}

} // namespace

void showPreview(Platform& platform, RunBuffers& buffers)
{
    // The picture the graphics service draws: two words of 1, the width and
    // the height, then the rows. Written after -n, so never inverted.
    uint8_t* picture = buffers.monoBitmap.data();
    putHeaderWord(picture, 0, 1);
    putHeaderWord(picture, 1, 1);
    putHeaderWord(picture, 2, CANVAS_WIDTH);
    putHeaderWord(picture, 3, SCREEN_ROWS);

    uint8_t savedVideoMode = platform.readVideoMode();
    platform.setVideoMode(PREVIEW_VIDEO_MODE);
    platform.putImage(picture, MONO_HEADER_BYTES + SCREEN_ROWS * MONO_ROW_BYTES);
    platform.waitForKey();
    platform.setVideoMode(savedVideoMode);
}

} // namespace dithra
