#include "geometry/coordinate_maps.h"

#include "core/orientation.h"

namespace dithra {

namespace {

// n source pixels (lines) spread over k output positions, endpoints aligned:
// position i stands 128 x i x (n - 1) / (k - 1) 128ths into the source.
void spreadPositions(uint16_t* map, uint16_t* fraction, int32_t n, int32_t k)
{
    for (int32_t i = 0; i < k; ++i) {
        int32_t t = i * (n - 1);
        map[i] = static_cast<uint16_t>(t / (k - 1));
        fraction[i] = static_cast<uint16_t>(((t % (k - 1)) * 128) / (k - 1));
    }
}

} // namespace

uint16_t positionsAlong(const Geometry& geometry, bool rotate)
{
    return rotate ? geometry.imageHeight : geometry.imageWidth;
}

uint16_t positionsAcross(const Geometry& geometry, bool rotate)
{
    return rotate ? geometry.imageWidth : geometry.imageHeight;
}

void buildSourceMaps(CoordinateMaps& maps, const SourceInfo& source, const Geometry& geometry,
                     const ConversionSettings& settings)
{
    if (settings.originalSize) {
        // A crop: output position i shows source pixel (line) i.
        for (uint16_t i = 0; i < CANVAS_WIDTH; ++i) {
            maps.sourceXMap[i] = i;
            maps.sourceYMap[i] = i;
        }
        return;
    }
    const bool turned = placementOrientation(settings, source).swapAxes;
    spreadPositions(maps.sourceXMap, maps.sourceXFraction, source.srcWidth,
                    positionsAlong(geometry, turned));
    spreadPositions(maps.sourceYMap, maps.sourceYFraction, source.srcHeight,
                    positionsAcross(geometry, turned));
}

void buildCanvasMaps(CoordinateMaps& maps, const SourceInfo& source, const Geometry& geometry,
                     const ConversionSettings& settings)
{
    // Which canvas axes run backwards, so that a BMP (bottom line first) and
    // any source stored top line first come out upright, or turned as the
    // user and the camera ask.
    const Orientation orientation = placementOrientation(settings, source);
    const bool columnsReversed = orientation.flipColumns;
    const bool rowsReversed = orientation.flipRows;
    maps.columnsReversed = columnsReversed;

    const unsigned lastColumn = geometry.offsetX + geometry.imageWidth - 1u;
    const unsigned lastRow = geometry.offsetY + geometry.imageHeight - 1u;
    for (unsigned u = 0; u < CANVAS_WIDTH; ++u)
        maps.canvasColumnMap[u] = static_cast<uint16_t>(columnsReversed ? lastColumn - u : geometry.offsetX + u);
    for (unsigned v = 0; v < MAX_OUT_HEIGHT; ++v)
        maps.canvasRowMap[v] = static_cast<uint16_t>(rowsReversed ? lastRow - v : geometry.offsetY + v);
}

bool feedsNearest(const CoordinateMaps& maps, const Geometry& geometry, bool rotate, unsigned y,
                  uint16_t nextAcross)
{
    return nextAcross < positionsAcross(geometry, rotate) && maps.sourceYMap[nextAcross] == y;
}

void placeLineNearest(const CoordinateMaps& maps, const Geometry& geometry, bool rotate, unsigned y,
                      const uint8_t* grayLine, GrayCanvas& canvas, uint16_t& nextAcross)
{
    if (!rotate) {
        // Without a quarter turn the columns run backwards only for a
        // camera's mirrored or upside-down picture; otherwise output
        // column u is canvas column offsetX + u.
        const unsigned width = geometry.imageWidth;
        if (maps.columnsReversed) {
            while (feedsNearest(maps, geometry, rotate, y, nextAcross)) {
                CanvasRow& row = canvas.rows[maps.canvasRowMap[nextAcross]];
                for (unsigned u = 0; u < width; ++u)
                    row[maps.canvasColumnMap[u]] = grayLine[maps.sourceXMap[u]];
                ++nextAcross;
            }
            return;
        }
        while (feedsNearest(maps, geometry, rotate, y, nextAcross)) {
            uint8_t* row = canvas.rows[maps.canvasRowMap[nextAcross]].data() + geometry.offsetX;
            for (unsigned u = 0; u < width; ++u)
                row[u] = grayLine[maps.sourceXMap[u]];
            ++nextAcross;
        }
        return;
    }
    while (feedsNearest(maps, geometry, rotate, y, nextAcross)) {
        uint16_t column = maps.canvasColumnMap[nextAcross];
        for (unsigned v = 0; v < geometry.imageHeight; ++v)
            canvas.rows[maps.canvasRowMap[v]][column] = grayLine[maps.sourceXMap[v]];
        ++nextAcross;
    }
}

} // namespace dithra
