// The pixel work on a delivered line that the reading itself needs: whether
// the indices of a palette line name entries the file holds, and a line as
// red, green, blue for the block reduction of a large source. Kept apart
// from the readers so that the fuzz build can leave these loops without
// comparison tracing, which teaches nothing in them.
#pragma once

#include "input/picture_source.h"

#include <cstdint>

namespace dithra {

// A BMP line of palette indices (1, 4 or 8 bits), stored or run-length.
bool isPalette(const PictureSource& picture);

// Pixel x of a line of palette indices of the given depth.
unsigned paletteIndex(const uint8_t* line, unsigned bits, uint32_t x);

// A palette shorter than the depth's: every pixel must name an entry.
bool indicesInPalette(const PictureSource& picture, const uint8_t* line);

// A delivered line as red, green, blue, in rgb or where it stands.
const uint8_t* colourOf(const PictureSource& picture, const uint8_t* line, uint8_t* rgb);

} // namespace dithra
