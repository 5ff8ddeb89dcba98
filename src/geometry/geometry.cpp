/*
 * Works out how a picture sits in its output frame and whether there is memory for the run.
 * computeGeometry fits the upright source into the frame, and checkMemory then takes its row count
 * from that result, so it needs a computeGeometry that succeeded. computePlacementNeed sends given
 * sides through the same fit on a trial copy and turns the answer back to the direction of the
 * stored lines.
 */
#include "geometry/geometry.h"

#include "core/buffers.h"
#include "core/orientation.h"

#include <algorithm>
#include <cmath>

namespace dithra {

namespace {

// Positive values only: halves go up, away from zero.
uint16_t roundWord(double value)
{
    return static_cast<uint16_t>(std::floor(value + 0.5));
}

} // namespace

uint16_t minWord(uint16_t a, uint16_t b) { return a < b ? a : b; }
uint16_t maxWord(uint16_t a, uint16_t b) { return a > b ? a : b; }

uint32_t memoryNeed(uint32_t rows)
{
    return rows * CANVAS_WIDTH + MEMORY_RESERVE;
}

Status computeGeometry(const ConversionSettings& settings, const SourceInfo& source, Geometry& geometry)
{
    // -l, -r and the camera's quarter turns stand the lines upright.
    const bool turned = placementOrientation(settings, source).swapAxes;
    uint16_t standingWidth = static_cast<uint16_t>(turned ? source.srcHeight : source.srcWidth);
    uint16_t standingHeight = static_cast<uint16_t>(turned ? source.srcWidth : source.srcHeight);

    double scaledSrcWidth = standingWidth;
    double scaledSrcHeight = standingHeight;
    if (settings.pixelAspect >= 1)
        scaledSrcHeight = standingHeight / settings.pixelAspect;
    else
        scaledSrcWidth = standingWidth * settings.pixelAspect;
    double srcRatio = scaledSrcWidth / scaledSrcHeight;
    double outRatio = static_cast<double>(settings.outWidth) / settings.outHeight;

    uint16_t imageWidth = settings.outWidth;
    uint16_t imageHeight = settings.outHeight;
    // The relatively wider shape keeps the full width, the other the full height: 800 by 400 at
    // aspect 1 in a 640 by 200 frame compares 2 with 3.2, so the height stays 200 and the width
    // becomes 400.
    if (srcRatio >= outRatio)
        imageHeight = roundWord(settings.outWidth / srcRatio);
    else
        imageWidth = roundWord(settings.outHeight * srcRatio);

    if (settings.originalSize) {
        imageWidth = minWord(standingWidth, CANVAS_WIDTH);
        imageHeight = minWord(standingHeight, MAX_OUT_HEIGHT);
    }
    const bool frameIsPicture = settings.trim || settings.originalSize;
    const uint16_t outWidth = frameIsPicture ? imageWidth : settings.outWidth;
    const uint16_t outHeight = frameIsPicture ? imageHeight : settings.outHeight;
    // Refused before the first write to geometry, so a failed call leaves the caller's values
    // alone.
    if (imageWidth < MIN_IMAGE_SIDE || imageHeight < MIN_IMAGE_SIDE)
        return fail(RunError::TOO_SMALL_OUTPUT);

    geometry.outWidth = outWidth;
    geometry.outHeight = outHeight;
    geometry.imageWidth = imageWidth;
    geometry.imageHeight = imageHeight;
    // An index, not a count: 321 pixels give 328 / 8 - 1 = 40, the last of 41 bytes.
    geometry.lastByteIndex = static_cast<uint16_t>((outWidth + 7) / 8 - 1);
    // An odd spare pixel lands on the right: 640 - 401 = 239 leaves 119 on the left and 120 on the
    // right.
    geometry.offsetX = static_cast<uint16_t>((outWidth - imageWidth) / 2);
    geometry.offsetY = static_cast<uint16_t>((outHeight - imageHeight) / 2);
    geometry.lastRow = maxWord(MIN_CANVAS_ROWS - 1, static_cast<uint16_t>(outHeight - 1));
    return {};
}

Status checkMemory(Platform& platform, const Geometry& geometry)
{
    if (platform.freeMemory() < memoryNeed(uint32_t{geometry.lastRow} + 1))
        return fail(RunError::NOT_ENOUGH_MEMORY);
    return {};
}

void computePlacementNeed(const ConversionSettings& settings, const SourceInfo& source, uint32_t width,
                          uint32_t height, uint32_t& alongLine, uint32_t& acrossLines)
{
    alongLine = width;
    acrossLines = height;
    if (settings.originalSize)
        return;
    // The geometry counts sides in 16 bits; a larger picture is judged by
    // its shape brought within them.
    const uint32_t shrink = std::max({uint32_t{1}, (width + MAX_GEOMETRY_SIDE - 1) / MAX_GEOMETRY_SIDE,
                                      (height + MAX_GEOMETRY_SIDE - 1) / MAX_GEOMETRY_SIDE});
    SourceInfo full = source;
    // Rounding up here and in shrink keeps both sides within MAX_GEOMETRY_SIDE and a nonzero side
    // at 1 or more.
    full.srcWidth = static_cast<int16_t>((width + shrink - 1) / shrink);
    full.srcHeight = static_cast<int16_t>((height + shrink - 1) / shrink);
    Geometry trial;
    if (!computeGeometry(settings, full, trial).ok())
        return;
    // The trial sides are measured in the frame; after a quarter turn a stored line runs down it,
    // so its length answers to imageHeight.
    const bool turned = placementOrientation(settings, source).swapAxes;
    alongLine = turned ? trial.imageHeight : trial.imageWidth;
    acrossLines = turned ? trial.imageWidth : trial.imageHeight;
}

} // namespace dithra
