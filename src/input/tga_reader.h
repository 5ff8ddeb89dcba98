// Truevision TGA pictures, dithra's own reader. The 18-byte header (16-bit
// fields little-endian):
//
//   0  1  length of the image ID that follows the header (skipped)
//   1  1  colour map type: 0 none, 1 a map follows the ID
//   2  1  image type: 1 colour-mapped, 2 true colour, 3 gray; 9, 10, 11 the
//         same run-length encoded
//   3  2  the map's first entry index
//   5  2  entries in the map
//   7  1  bits of a map entry: 8 (gray, as netpbm writes a gray map), 15,
//         16 (5-5-5), 24 (blue, green, red), 32 (and alpha)
//   8  4  x and y origin (not used)
//  12  4  width, height
//  16  1  bits per pixel: 8 (map index or gray), 15, 16, 24, 32 as the map's
//         entries; 16 gray and alpha bytes, 1 eight gray pixels to a byte
//  17  1  descriptor: bits 0-3 alpha bits, bit 4 lines stored right to left,
//         bit 5 top line first; bits 6-7 (interleaving) must be 0
//
// The lines follow the map, the bottom line first unless bit 5 is set. A
// run-length packet is a byte n and then, when its top bit is set, one
// pixel repeated (n & 7Fh) + 1 times, else (n & 7Fh) + 1 pixels as stored;
// packets run on from one line into the next, as many writers make them.
//
// Alpha is put over white where the pixel has it: 32-bit pixels and map
// entries always, 16-bit pixels (their top bit) when the descriptor gives
// alpha bits, as ImageMagick and Pillow read them; neither looks at what a
// TGA 2.0 extension area at the file's end says of the alpha, nor does
// dithra, which reads nothing after the pixels.
//
// TGA has no signature: a file is taken for one by its name's extension
// and a header that makes sense together.
#pragma once

#include "input/picture_format.h"

#include <cstddef>
#include <cstdint>

namespace dithra {

constexpr size_t TGA_HEADER_BYTES = 18;

// The header's types, depths and map fit together.
bool plausibleTgaHeader(const uint8_t* bytes, size_t count);

extern const PictureFormat TGA_FORMAT;

} // namespace dithra
