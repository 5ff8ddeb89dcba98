// GIF pictures (GIF87a and GIF89a) through giflib: the first frame, as a
// browser shows it on the logical screen. Where the frame does not cover
// the screen, and at the frame's transparent index, the screen shows
// through; browsers leave it transparent, so here it is white. The
// background colour of the screen descriptor is not shown, as browsers do
// not show it. Later frames of an animation are read over to the trailer
// but not decoded.
//
// Lines come out as 8-bit palette indices with the frame's colour table
// (global or local), its transparent index made white, wherever a white
// entry serves what the frame leaves uncovered; otherwise as red, green
// and blue bytes.
//
// The file's records, colour tables and data sub-blocks are read by
// giflib; the frame's LZW codes are decoded here, strictly:
// a code the table does not hold yet, a first code after a clear that is
// no colour, data that ends before the frame's last pixel, or an index
// beyond the colour table is refused, where giflib's own decoder would
// make up pixels for some of them.
//
// A frame stored line by line is decoded a line at a time as it is read;
// an interlaced one delivers its lines in another order, so its indices
// are held whole (one byte a pixel), if the machine has the memory.
//
// Built without giflib, the row is known by the signature alone and a GIF
// file is refused with a message that says so.
#pragma once

#include "input/picture_format.h"

namespace dithra {

extern const PictureFormat GIF_FORMAT;

} // namespace dithra
