// QOI pictures through libqoi (qoi.h): RGB and RGBA, lines delivered as
// red, green and blue, the top line first, alpha put over white.
//
// A QOI file is a 14-byte header, then one chunk ("op") after another until
// every pixel is given, then an end marker of seven 00h bytes and 01h:
//
//   0  4  "qoif"
//   4  4  width, big-endian
//   8  4  height, big-endian
//  12  1  channels: 3 (RGB) or 4 (RGBA)
//  13  1  colour space: 0 (sRGB, linear alpha) or 1 (all linear); not applied
//
//   ops  FEh r g b      a pixel, alpha as before
//        FFh r g b a    a pixel
//        00xxxxxx       the pixel kept at index x of 64 recently seen ones
//        01rrggbb       the previous pixel, each channel moved by -2..1
//        10gggggg rrrrbbbb  moved by green -32..31 and red, blue with it
//        11nnnnnn       n + 1 (1 to 62) copies of the previous pixel
//
// libqoi decodes a whole file held in memory, so the file and its pixels
// are held whole, if the machine has the memory. The library pads a file
// whose ops end early with the last pixel and never says so: the ops are
// walked first (their lengths alone, no colours), so that a file cut short
// is an abnormal end and ops that overrun the picture or a wrong end marker
// are damage, before the library decodes.
//
// Built without libqoi, the row is known by its signature alone and a QOI
// file is refused with a message that says so.
#pragma once

#include "input/picture_format.h"

#include <cstddef>
#include <cstdint>

namespace dithra {

constexpr uint8_t QOI_SIGNATURE[4] = {'q', 'o', 'i', 'f'};
constexpr size_t QOI_HEADER_BYTES = 14;
constexpr uint8_t QOI_END_MARKER[8] = {0, 0, 0, 0, 0, 0, 0, 1};

// Walks the ops from the header's end to the end marker, counting the
// pixels they give. NONE with end set after the marker when they give
// exactly pixels and the marker follows; ABNORMAL_END when the bytes end
// first; CANT_DECODE when a run overruns the picture or the marker is
// wrong.
RunError walkQoiOps(const uint8_t* file, size_t size, uint64_t pixels, size_t& end);

extern const PictureFormat QOI_FORMAT;

} // namespace dithra
