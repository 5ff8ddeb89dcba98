// PCX pictures, dithra's own reader. The 128-byte header (16-bit fields
// little-endian):
//
//   0  1  0Ah
//   1  1  version: 0 (PC Paintbrush 2.5), 2 (2.8 with a palette), 3 (2.8
//         without), 4 (for Windows), 5 (3.0 and later)
//   2  1  encoding: 1, run-length
//   3  1  bits per pixel in a plane: 1, 2, 4 or 8
//   4  8  left, top, right, bottom: the picture is right - left + 1 wide
//  12  4  resolution (not used)
//  16 48  the 16-colour palette, red, green, blue an entry
//  65  1  planes
//  66  2  bytes per line of one plane
//  68 60  palette kind, screen size, filler (not used)
//
// Each line is its planes one after the other, each plane bytesPerLine
// bytes, all of it one run-length stream: a byte whose two top bits are
// set gives the count (its low six bits) of the byte after it; any other
// byte stands for itself. Writers let runs go on from one line (or plane)
// into the next, so the stream is decoded without regard to line ends.
//
// The kinds of picture, planes x bits:
//   1 x 1           two colours: the header palette's entries 0 and 1
//   2, 3, 4 x 1     4, 8, 16 colours, bit i of an index in plane i (EGA)
//   1 x 2, 1 x 4    4 or 16 colours packed in a byte, leftmost highest
//   1 x 8           256 colours: a palette of 0Ch and 768 bytes ends the
//                   file; without it the bytes are gray levels
//   3 x 8, 4 x 8    red, green, blue (and alpha, put over white) planes
//
// The header palette counts in versions 2, 4 and 5, unless its entries are
// all alike (unset, as many writers leave it); versions 0 and 3 and such
// files take the default colours: black and white for two, else the EGA's
// 16 in their order (CGA's black, cyan, magenta and white for four). So a
// file that dithra writes (version 5, entry 0 white, entry 1 black) reads
// back as the palmtop shows it.
#pragma once

#include "input/picture_format.h"

#include <cstdint>

namespace dithra {

constexpr uint8_t PCX_MANUFACTURER = 0x0A;
constexpr size_t PCX_HEADER_BYTES = 128;
// The 256-colour palette: its marker byte and the colours after it.
constexpr uint8_t PCX_PALETTE_MARKER = 0x0C;
constexpr size_t PCX_PALETTE_BYTES = 1 + 768;

// A first byte, version, encoding and depth that a PCX file has.
bool plausiblePcxHeader(const uint8_t* bytes, size_t count);

extern const PictureFormat PCX_FORMAT;

} // namespace dithra
