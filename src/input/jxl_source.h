// JPEG XL pictures through libjxl, in both of the forms a file takes: the
// bare codestream (it starts FF 0A) and the container, a run of ISO boxes
// whose first is the 12-byte signature box "JXL " and whose codestream
// stands in one box (jxlc) or is split over several (jxlp).
//
// The decoder is fed the file as it is read, buffer by buffer, and holds
// the picture whole until its last group is decoded: it must fit the
// memory the machine has. Lines come out as 8-bit gray (for a gray
// picture) or red, green and blue, alpha put over white; deeper samples
// and floating point are rounded to 8 bits by the decoder. An animation
// gives its first frame as shown.
//
// Colour: a lossy file's pixels are coded in the decoder's own colour
// space (XYB), from which it is asked for sRGB. A file that keeps its
// original colour space gets its pixels in it, and unless that is sRGB
// its profile (the one embedded, or the one the decoder writes for a space
// given by code points) is handed over with the picture. The orientation
// in the header is handed over as a camera's orientation tag, so the
// stored picture is decoded as it stands and the placement turns it.
//
// Built without libjxl, the row is known by its signatures alone and a
// JPEG XL file is refused with a message naming it.
#pragma once

#include "input/picture_format.h"

namespace dithra {

extern const PictureFormat JXL_FORMAT;

} // namespace dithra
