// The -q resampler: separable and streaming. Each source line is first
// resampled along itself into one of two line slots (interpolated when
// stretched, area-averaged when shrunk), then combined across the lines
// into the canvas (interpolated between this line and the previous one, or
// added into the output row it covers, the canvas being the accumulator).
// The truncations of each term are part of the picture: a white line shrunk
// from 640 to 200 positions is 252, not 255.
#pragma once

#include "core/buffers.h"
#include "core/settings.h"
#include "geometry/coordinate_maps.h"

#include <cstdint>

namespace dithra {

// Where the pixels of a shrunk line fall is the same for every line: the
// pixel that ends output position e (reaching or crossing its end) is
// splitPixel[e], its part in e weighs splitWeight[e] and the rest, which
// starts position e + 1, restWeight[e] (both already shifted). Every other
// pixel lies wholly inside one position and adds wholeTerm[gray].
struct AlongPlan {
    uint16_t srcWidth = 0;  // the line length and position count planned for;
    uint16_t positions = 0; // 0 until planned
    uint16_t divisor = 0;
    bool wholeTermsVanish = false;  // every whole pixel's term truncates to 0
    uint16_t wholeTerm[256] = {};
    uint16_t splitPixel[CANVAS_WIDTH] = {};
    uint16_t splitWeight[CANVAS_WIDTH] = {};
    uint16_t restWeight[CANVAS_WIDTH] = {};
};

struct AreaState {
    uint16_t lineSums[2][CANVAS_WIDTH];  // slot y mod 2 holds line y resampled
    uint8_t xShift = 0;  // keeps weight x gray products within 16 bits
    uint8_t yShift = 0;
    uint16_t yFill = 0;  // units of the output row (column) being built across
    AlongPlan along;     // built at the first shrunk line of a run
};

// Before the first line: yFill, the shift factors, and no plan yet.
void resetAreaState(AreaState& area, const SourceInfo& source);

// The zeros the first shrunk output row (column) accumulates onto.
void prepareAreaBorders(GrayCanvas& canvas, const Geometry& geometry);

// Source line y resampled into the canvas; nextAcross is the output row
// (with rotation: column) the line is combined into next.
void placeLineArea(AreaState& area, const CoordinateMaps& maps, const Geometry& geometry,
                   const SourceInfo& source, bool rotate, unsigned y, const uint8_t* grayLine,
                   GrayCanvas& canvas, uint16_t& nextAcross);

} // namespace dithra
