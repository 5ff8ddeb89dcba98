/*
 * Carries gray lines to the canvas through one of two resamplers. preparePlacement fixes the kind
 * and the axes and builds the source maps, and startPlacement adds the canvas maps and resets the
 * running state. Both must come before the loop that asks placementNeedsLine about a stored line
 * and gives it to placeLine.
 */
#include "geometry/placement.h"

#include "core/orientation.h"

namespace dithra {

void preparePlacement(Placement& placement, const ConversionSettings& settings,
                      const SourceInfo& source, const Geometry& geometry, GrayCanvas& canvas)
{
    // -o copies pixels one to one, so it is a nearest placement even with -q;
    // the borders of -q are still cleared, and the copy overwrites them.
    placement.kind = settings.highQuality && !settings.originalSize ? PlacementKind::AREA
                                                                     : PlacementKind::NEAREST;
    placement.swapAxes = placementOrientation(settings, source).swapAxes;
    buildSourceMaps(placement.maps, source, geometry, settings);
    if (settings.highQuality)
        prepareAreaBorders(canvas, geometry);
}

void startPlacement(Placement& placement, const ConversionSettings& settings,
                    const SourceInfo& source, const Geometry& geometry)
{
    buildCanvasMaps(placement.maps, source, geometry, settings);
    resetAreaState(placement.area, source);
    // Both resamplers are handed this cursor, so it has to be back at 0 before the first line of a
    // pass.
    placement.nextAcross = 0;
}

bool placementNeedsLine(const Placement& placement, const Geometry& geometry, unsigned y)
{
    // The area kind answers at once, without consulting the nearest maps.
    return placement.kind == PlacementKind::AREA ||
           feedsNearest(placement.maps, geometry, placement.swapAxes, y, placement.nextAcross);
}

void placeLine(Placement& placement, const SourceInfo& source, const Geometry& geometry,
               unsigned y, const uint8_t* grayLine, GrayCanvas& canvas)
{
    if (placement.kind == PlacementKind::AREA)
        placeLineArea(placement.area, placement.maps, geometry, source, placement.swapAxes, y,
                      grayLine, canvas, placement.nextAcross);
    else
        placeLineNearest(placement.maps, geometry, placement.swapAxes, y, grayLine, canvas,
                         placement.nextAcross);
}

} // namespace dithra
