// Netpbm pictures, read by dithra itself: PBM, PGM and PPM (P1 to P6), in
// their plain (text) and raw forms, and PAM (P7) with the tuple types
// BLACKANDWHITE, GRAYSCALE and RGB and their _ALPHA forms.
//
//   P1 / P4   bitmap: 1 is black; raw rows are packed 8 pixels a byte,
//             most significant bit first, each row padded to a byte
//   P2 / P5   gray: 0 is black, maxval white
//   P3 / P6   red, green, blue
//   P7        a header of lines "WIDTH n", "HEIGHT n", "DEPTH n",
//             "MAXVAL n", "TUPLTYPE name" up to "ENDHDR", then raw tuples
//
// The header of P1 to P6 is the signature, the width, the height and (but
// for bitmaps) the maxval, as decimal numbers separated by white space
// and comments (# to the end of the line), then one white-space character
// before a raw raster. Raw samples are one byte when maxval is below 256,
// else two, most significant first. A sample of 0..maxval (1 to 65535) is
// scaled to 0..255 rounded to nearest; alpha is put over white.
//
// Raw lines are delivered where they stand in the read buffer when they
// need no work: bitmaps, one-byte gray (the palette does the scaling) and
// RGB of maxval 255; a line that is not placed is passed over unread.
// Plain lines are read a number at a time.
//
// Why dithra's own reader and not Debian's libnetpbm: the format is the
// few lines above; libnetpbm reads through a C stdio stream, so it has no
// lines standing in a read buffer to deliver, and it meets a bad file with
// pm_error, which prints and ends the process unless a long jump out of it
// is arranged first; dithra returns its refusals to the driver instead.
#pragma once

#include "input/picture_format.h"

namespace dithra {

extern const PictureFormat PNM_FORMAT;

} // namespace dithra
