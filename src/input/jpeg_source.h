// JPEG pictures through libjpeg: baseline and progressive, gray, YCbCr,
// CMYK and YCCK (Adobe's inverted CMYK too). A line comes out the top line
// first, exactly as the library's own decoder (djpeg) gives it at the same
// scale: red, green and blue bytes; a gray picture's levels with the
// identity palette; a CMYK picture's four inks, which the colour stage
// (input/colour_profile.h) turns into colours. The ICC profile of the APP2
// segments is handed over, and the first EXIF segment gives the camera's
// orientation; other APP1 and APP2 segments are passed over unkept.
//
// The library can decode at M/8 of the full size for M from 1 to 8, which
// costs a fraction of the full decode; the reader decodes at the smallest
// scale that still gives the placement as many pixels as it needs each way.
//
// A baseline file is decoded a line at a time as it is read; a progressive
// one is held whole by the library (its coefficients), if the machine has
// the memory. A file that ends early is refused, where the
// library alone would pad it with gray, and so is one whose data the
// library warns about (a bad Huffman or arithmetic code, an inconsistent
// progression, a wrong restart marker), and one of more than a hundred
// scans.
//
// Built without libjpeg, the row is known by the start marker alone and a
// JPEG file is refused with a message that says so.
#pragma once

#include "input/picture_format.h"

#include <cstdint>

namespace dithra {

// Scales are eighths of the full size.
constexpr unsigned JPEG_FULL_SCALE = 8;

// The side of a picture decoded at eighths / 8: rounded up, as libjpeg does.
uint32_t scaledSide(uint32_t side, unsigned eighths);

// The smallest scale, 1 to 8 eighths, whose sides are at least the ones
// the placement needs; the full size when none is smaller.
unsigned chooseJpegScale(uint32_t width, uint32_t height, uint32_t neededWidth,
                         uint32_t neededHeight);

extern const PictureFormat JPEG_FORMAT;

} // namespace dithra
