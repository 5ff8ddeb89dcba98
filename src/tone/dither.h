// Error diffusion in place on the canvas: each visited pixel becomes 0 or
// 255 and a quarter of its error, truncated toward zero, goes to each of
// its right, lower and lower-right neighbours, clamped at every addition.
// The last row and column of the placed image are not visited; the
// packing's threshold decides them.
#pragma once

#include "core/buffers.h"
#include "core/platform.h"
#include "core/settings.h"

namespace dithra {

void ditherCanvas(Platform& platform, GrayCanvas& canvas, const Geometry& geometry,
                  uint8_t threshold);

} // namespace dithra
