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

// How many pixels the placement takes of a picture whose stored lines are
// width pixels long and height many, as the geometry of the whole picture
// needs them: along the stored lines and across them (the lines may stand
// upright in the frame as its columns). A reader that decodes at a
// smaller scale may go down to them. The full sides with -o, whose crop
// takes the pixels as stored, and when the geometry refuses the picture
// (the run's own geometry says so later).
void computePlacementNeed(const ConversionSettings& settings, const SourceInfo& source, uint32_t width,
                          uint32_t height, uint32_t& alongLine, uint32_t& acrossLines);

} // namespace dithra
