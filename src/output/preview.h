// -v: the packed bitmap on the palmtop screen (640 x 200, mode 6) until a
// key is pressed, then the screen goes back to the mode it was in.
#pragma once

#include "core/buffers.h"
#include "core/platform.h"

namespace dithra {

// The palmtop's 640 x 200 graphics mode that the preview sets, and the text
// mode a host reports for its screen otherwise.
constexpr uint8_t PREVIEW_VIDEO_MODE = 6;
constexpr uint8_t TEXT_VIDEO_MODE = 3;

void showPreview(Platform& platform, RunBuffers& buffers);

} // namespace dithra
