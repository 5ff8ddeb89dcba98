// -v: the packed bitmap on the palmtop screen (640 x 200, mode 6) until a
// key is pressed, then the screen goes back to the mode it was in.
#pragma once

#include "core/buffers.h"
#include "core/platform.h"

namespace dithra {

constexpr uint8_t PREVIEW_VIDEO_MODE = 6;
constexpr uint16_t PREVIEW_WIDTH = 640;
constexpr uint16_t PREVIEW_HEIGHT = 200;

void showPreview(Platform& platform, RunBuffers& buffers);

} // namespace dithra
