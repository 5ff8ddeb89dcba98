// One stored line to one gamma-corrected gray level per source pixel.
#pragma once

#include "core/buffers.h"
#include "core/settings.h"
#include "tone/gamma.h"

#include <cstdint>

namespace dithra {

// Tables built once per run, so that a pixel costs one or two look-ups:
// a palette index straight to its gamma-corrected level, and the levels of
// every 4-bit and 1-bit byte already spread out.
struct LineDecoder {
    unsigned width = 0;
    unsigned bitsPerPixel = 0;
    bool redFirst = false;           // red, green, blue bytes; else by bitsPerPixel
    bool gammaIsIdentity = false;
    GammaTable gamma = {};
    uint8_t level[256] = {};         // palette index -> gamma[paletteGray]
    uint8_t nibbleLevels[256][2] = {};
    uint8_t bitLevels[256][8] = {};
    // The pixels a placement reads, ascending; all of them when allColumns.
    bool allColumns = true;
    uint16_t columnCount = 0;
    uint16_t columns[CANVAS_WIDTH] = {};
};

void buildLineDecoder(LineDecoder& decoder, const SourceInfo& source, const GammaTable& gammaTable);

// Restricts decoding to the pixels of sourceXMap[0 .. count - 1], a
// non-decreasing list; when that is every pixel of the line, nothing changes.
void restrictColumns(LineDecoder& decoder, const uint16_t* sourceXMap, unsigned count);

// 1- and 4-bit lines decode in whole bytes: the filler bits of the last byte
// give gray levels too, past srcWidth. Other positions of grayLine keep what
// they held. With restricted columns only those positions are written.
void decodeLine(const LineDecoder& decoder, const uint8_t* rawLine, uint8_t* grayLine);

} // namespace dithra
