// The classic error diffusion, dithra's own and the default of -d: in place
// on the canvas, each visited pixel becomes 0 or 255 and a quarter of its
// error, truncated toward zero, goes to each of its right, lower and
// lower-right neighbours, clamped at every addition. The last row and
// column of the placed image are not visited; the packing's threshold
// decides them. (The other methods, and the phase that picks one, are in
// tone/dither_methods.h.)
#pragma once

#include "core/buffers.h"
#include "core/progress.h"
#include "core/settings.h"

#include <string_view>

namespace dithra {

constexpr std::string_view DITHER_TITLE = " Dithering ";

// One dot for every visited canvas row that is a multiple of 16.
void ditherClassic(GrayCanvas& canvas, const Geometry& geometry, ProgressSink& progress);

} // namespace dithra
