// The canvas to one bit per pixel: a set bit is a pixel darker than the
// threshold (black in the PCX file); every bit outside the placed image is
// cleared, so the margins stay light. -n then inverts all 480 rows.
#pragma once

#include "core/buffers.h"
#include "core/platform.h"
#include "core/settings.h"

namespace dithra {

void packBitmap(Platform& platform, const GrayCanvas& canvas, const ConversionSettings& settings,
                const Geometry& geometry, RunBuffers& buffers);

void negateBitmap(RunBuffers& buffers);

} // namespace dithra
