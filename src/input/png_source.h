// PNG pictures through libspng: every colour type and depth, palettes with
// their transparency, interlaced files too. A line comes out as red, green
// and blue bytes, the top line first, alpha already put over white; 16-bit
// samples keep their high byte. Colour-management chunks (gAMA, iCCP, sRGB)
// are not applied, as common viewers do not apply them by default.
//
// A non-interlaced file is decoded a line at a time as it is read. An
// interlaced one delivers its first line only after its last pass, so it
// is decoded whole into memory first, if the machine has the memory.
//
// Built without libspng, the row is known by the signature alone and a PNG
// file is refused with a message that says so.
#pragma once

#include "input/picture_format.h"

#include <cstdint>

namespace dithra {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

extern const PictureFormat PNG_FORMAT;

} // namespace dithra
