// The output frame: how large the picture stands in it and where, the
// limits the rest of the run relies on, and the memory the run needs.
#pragma once

#include "core/platform.h"
#include "core/settings.h"
#include "core/status.h"

#include <string>

namespace dithra {

// Either side of the placed picture; smaller leaves nothing to look at, and
// the coordinate tables divide by (side - 1).
constexpr uint16_t MIN_IMAGE_SIDE = 8;
// Covers the packed bitmap and both line buffers (46,600 bytes).
constexpr uint32_t MEMORY_RESERVE = 48000;

uint16_t minWord(uint16_t a, uint16_t b);
uint16_t maxWord(uint16_t a, uint16_t b);
uint32_t memoryNeed(uint32_t rows);

// Fits the source into the frame asked for; with -t or -o the frame becomes
// the picture's own size.
Status computeGeometry(const ConversionSettings& settings, const SourceInfo& source, Geometry& geometry);

Status checkMemory(Platform& platform, const Geometry& geometry);

} // namespace dithra
