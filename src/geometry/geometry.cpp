#include "geometry/geometry.h"

#include "core/buffers.h"
#include "core/orientation.h"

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
    if (imageWidth < MIN_IMAGE_SIDE || imageHeight < MIN_IMAGE_SIDE)
        return fail(RunError::TOO_SMALL_OUTPUT);

    geometry.outWidth = outWidth;
    geometry.outHeight = outHeight;
    geometry.imageWidth = imageWidth;
    geometry.imageHeight = imageHeight;
    geometry.lastByteIndex = static_cast<uint16_t>((outWidth + 7) / 8 - 1);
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

} // namespace dithra
