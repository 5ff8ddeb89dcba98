// Error diffusion in place on the canvas: each visited pixel becomes 0 or
// 255 and a quarter of its error, truncated toward zero, goes to each of
// its right, lower and lower-right neighbours, clamped at every addition.
// The last row and column of the placed image are not visited; the
// packing's threshold decides them.
#pragma once

#include "core/buffers.h"
#include "core/progress.h"
#include "core/settings.h"

#include <string_view>

namespace dithra {

constexpr std::string_view DITHER_TITLE = " Dithering ";

// One dot for every visited canvas row that is a multiple of 16.
void ditherCanvas(GrayCanvas& canvas, const Geometry& geometry, ProgressSink& progress);

} // namespace dithra
