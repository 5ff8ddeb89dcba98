// How the stored lines reach the canvas, chosen once per run: by picking
// source pixels (nearest, the default and always with -o) or by
// interpolating and averaging areas (-q). The placement owns its cursor,
// the next output row (with rotation: column) it writes, so the driver's
// loop over the stored lines only asks whether a line is needed and hands
// it over.
#pragma once

#include "core/buffers.h"
#include "core/settings.h"
#include "geometry/area_resampler.h"
#include "geometry/coordinate_maps.h"

#include <cstdint>

namespace dithra {

enum class PlacementKind : uint8_t { NEAREST, AREA };

struct Placement {
    PlacementKind kind = PlacementKind::NEAREST;
    bool swapAxes = false;  // a quarter turn, from -l, -r or the file's orientation
    uint16_t nextAcross = 0;
    CoordinateMaps maps = {};
    AreaState area = {};
};

// The source maps, and with -q the zeros the area placement accumulates
// onto; before the source is positioned at its first line.
void preparePlacement(Placement& placement, const ConversionSettings& settings,
                      const SourceInfo& source, const Geometry& geometry, GrayCanvas& canvas);

// The canvas maps and a fresh cursor, as the " Mapping " line opens.
void startPlacement(Placement& placement, const ConversionSettings& settings,
                    const SourceInfo& source, const Geometry& geometry);

// Whether stored line y writes anything: the area placement reads every
// line, the nearest one only the lines it samples.
bool placementNeedsLine(const Placement& placement, const Geometry& geometry, unsigned y);

// The gray levels of stored line y into the canvas.
void placeLine(Placement& placement, const SourceInfo& source, const Geometry& geometry,
               unsigned y, const uint8_t* grayLine, GrayCanvas& canvas);

} // namespace dithra
