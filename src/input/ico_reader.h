// Windows icons (ICO) and cursors (CUR), dithra's own reader. The file
// (16- and 32-bit fields little-endian):
//
//   0  2  0
//   2  2  1 for an icon, 2 for a cursor
//   4  2  entries in the directory
//   6     the directory, 16 bytes an entry:
//           0  1  width (0: 256)
//           1  1  height (0: 256)
//           2  1  colours (0: 256 or more)
//           3  1  reserved
//           4  2  an icon's planes, a cursor's hot spot x
//           6  2  an icon's bits per pixel, a cursor's hot spot y
//           8  4  bytes of the entry's picture
//          12  4  where it starts in the file
//
// The largest entry is shown: the largest area as the directory gives it,
// then the deepest (an icon's bits per pixel; else the colours, none
// counting as deepest), then the first. Its picture is a PNG file, read by
// the PNG row, or a bitmap without its file header (input/bmp_reader.h):
// its information header gives twice the height, the colour lines (bottom
// first) then as many lines of a one-bit mask, whose set bits make their
// pixels white. A 32-bit entry whose alpha is not 0 everywhere is put over
// white by its alpha instead, as Windows shows it; so is one whose size in
// the directory leaves no room for the mask (Pillow writes them so).
//
// The entries may stand anywhere after the directory; the file is only
// read forward, to the one entry shown, whose bitmap (colours and mask) is
// held whole, as the mask comes after every colour line.
#pragma once

#include "input/picture_format.h"

#include <cstddef>
#include <cstdint>

namespace dithra {

constexpr size_t ICO_HEADER_BYTES = 6;
constexpr size_t ICO_ENTRY_BYTES = 16;

// An icon's or a cursor's header and a first directory entry that make sense.
bool plausibleIcoHeader(const uint8_t* bytes, size_t count);

extern const PictureFormat ICO_FORMAT;

} // namespace dithra
