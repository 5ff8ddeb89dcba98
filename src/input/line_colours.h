// The pixel work on a delivered line that the reading itself needs: whether
// the indices of a palette line name entries the file holds, a line as red,
// green, blue for the block reduction of a large source, and the colour
// rules that several readers share (samples of any depth to bytes, inks to
// red, green and blue). Kept apart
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

// A sample of 0 to maximum (at least 1) as 0 to 255, rounded to nearest:
// the one scaling of every depth that is not 8 bits.
constexpr uint8_t scaledSample(uint32_t value, uint32_t maximum)
{
    return static_cast<uint8_t>((uint64_t{value} * 255 + maximum / 2) / maximum);
}

// A CMYK line (4 bytes a pixel) to red, green, blue: each colour is what
// its ink and the black ink leave of white, rounded to nearest. inverted:
// Adobe's JPEG files, in which 0 is full ink.
void inkToRgb(const uint8_t* ink, uint32_t width, bool inverted, uint8_t* rgb);

// A delivered line of width pixels as red, green, blue, in rgb or where
// it stands.
const uint8_t* colourOf(const StoredPicture& picture, uint32_t width, const uint8_t* line, uint8_t* rgb);

} // namespace dithra
