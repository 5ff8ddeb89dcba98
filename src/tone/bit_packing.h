// The canvas to one bit per pixel: a set bit is a pixel darker than the
// threshold (black in the PCX file); every bit outside the placed image is
// cleared, so the margins stay light. -n then inverts all 480 rows.
#pragma once

#include "core/buffers.h"
#include "core/progress.h"
#include "core/settings.h"

#include <string_view>

namespace dithra {

constexpr std::string_view PACK_TITLE = " Coding ";

// All 480 rows of the bitmap; one dot for every frame row that is a
// multiple of 16.
void packBitmap(const GrayCanvas& canvas, const Geometry& geometry, RunBuffers& buffers,
                ProgressSink& progress);

void negateBitmap(RunBuffers& buffers);

} // namespace dithra
