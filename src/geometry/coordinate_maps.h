// Where every output pixel comes from and where it lands on the canvas.
//
// Output positions are numbered in the order source data reaches them:
// "along" a line (pixel positions within a stored line) and "across" the
// lines (stored lines in file order). Without rotation along is output
// columns and across is output rows; -l and -r swap the two. The canvas
// maps then turn output numbering into canvas rows and columns, which is
// where bottom-up BMP lines, top-down Q0 lines and the two rotations differ.
#pragma once

#include "core/buffers.h"
#include "core/settings.h"

#include <cstdint>

namespace dithra {

struct CoordinateMaps {
    uint16_t sourceXMap[CANVAS_WIDTH];       // along: source pixel within the line
    uint16_t sourceXFraction[CANVAS_WIDTH];  // along: 128ths of the way to the next
    uint16_t sourceYMap[CANVAS_WIDTH];       // across: source line
    uint16_t sourceYFraction[CANVAS_WIDTH];  // across: 128ths of the way to the next
    uint16_t canvasColumnMap[CANVAS_WIDTH];  // output column -> canvas column
    uint16_t canvasRowMap[MAX_OUT_HEIGHT];   // output row -> canvas row
    bool columnsReversed;                    // canvasColumnMap counts down
};

// Output positions along a line and across the lines.
uint16_t positionsAlong(const Geometry& geometry, bool rotate);
uint16_t positionsAcross(const Geometry& geometry, bool rotate);

void buildSourceMaps(CoordinateMaps& maps, const SourceInfo& source, const Geometry& geometry,
                     const ConversionSettings& settings);
void buildCanvasMaps(CoordinateMaps& maps, const SourceInfo& source, const Geometry& geometry,
                     const ConversionSettings& settings);

// Whether stored line y feeds the output row (with rotation: column)
// nextAcross of the nearest placement, the next one it writes.
bool feedsNearest(const CoordinateMaps& maps, const Geometry& geometry, bool rotate, unsigned y,
                  uint16_t nextAcross);

// Writes the output rows (with rotation: columns) that source line y feeds,
// each from the source pixel at or before its exact position, from
// nextAcross on, and moves nextAcross past them.
void placeLineNearest(const CoordinateMaps& maps, const Geometry& geometry, bool rotate, unsigned y,
                      const uint8_t* grayLine, GrayCanvas& canvas, uint16_t& nextAcross);

} // namespace dithra
