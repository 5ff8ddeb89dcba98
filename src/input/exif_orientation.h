// The orientation tag of a camera's EXIF block (a JPEG APP1 segment; a
// PNG's eXIf chunk holds the same block from its byte order mark on). The
// segment's bytes, after its marker and length:
//
//   0  6  "Exif" 0 0
//   6  2  byte order of the TIFF structure: "II" little-endian, "MM" big
//   8  2  42
//  10  4  offset of the first directory, counted from byte 6
//   then at that offset: a 2-byte count of 12-byte entries, each
//         tag (2), type (2), count (4), value or its offset (4);
//         the orientation is tag 0112h, type 3 (16-bit), count 1, 1 to 8.
//
// Anything else, or a block that is cut short or points outside itself,
// means upright: a damaged tag must not cost the picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dithra {

// 1 to 8 (core/orientation.h); 1 when the segment holds no usable tag.
uint8_t readExifOrientation(const uint8_t* segment, size_t size);

// The same for the TIFF structure alone, from its byte order mark on.
uint8_t readTiffOrientation(const uint8_t* block, size_t size);

} // namespace dithra
