#include "output/preview.h"

namespace dithra {

namespace {

void putHeaderWord(uint8_t* header, unsigned index, uint16_t value)
{
    header[2 * index] = static_cast<uint8_t>(value & 0xFF);
    header[2 * index + 1] = static_cast<uint8_t>(value >> 8);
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
    platform.putImage(picture, MONO_HEADER_BYTES + SCREEN_ROWS * MONO_ROW_BYTES, 0, 0, 0);
    platform.waitForKey();
    platform.setVideoMode(savedVideoMode);
}

} // namespace dithra
