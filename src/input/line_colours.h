// The pixel work on a delivered line that the reading itself needs: whether
// the indices of a palette line name entries the file holds. Kept apart
// from the readers so that the fuzz build can leave these loops without
// comparison tracing, which teaches nothing in them.
#pragma once

#include "input/picture_format.h"

#include <cstdint>

namespace dithra {

// Pixel x of a line of palette indices of the given depth.
unsigned paletteIndex(const uint8_t* line, unsigned bits, uint32_t x);

// Every pixel of a line of width indices names one of the palette's
// entries (a palette shorter than the depth's leaves some unnamed).
bool indicesInPalette(const uint8_t* line, unsigned bits, uint32_t width, unsigned entries);

// A delivered line of width pixels as red, green, blue, in rgb or where
// it stands (a red-first line is as it is).
const uint8_t* colourOf(const StoredPicture& picture, uint32_t width, const uint8_t* line, uint8_t* rgb);

} // namespace dithra
