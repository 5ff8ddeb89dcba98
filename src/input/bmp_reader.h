// Windows bitmap headers. The bytes, from fileBase (0, or 128 behind a
// prefix such as a MacBinary header), every field little-endian:
//
//   0  2  "BM"                   18  4  width (low 16 bits used)
//   2  4  file size              22  4  height (low 16 bits used)
//   6  4  reserved               26  2  planes
//  10  4  pixel data offset      28  2  bits per pixel: 1, 4, 8 or 24
//  14  4  info header size: 40   30  4  compression: 0 (signed)
//  34 20  image size, resolutions, colours used and important (ignored)
//  54     palette, 2^bits entries of blue, green, red, reserved (not 24-bit)
//
// The pixel lines start at the pixel data offset, bottom line first, each
// padded to a multiple of 4 bytes.
#pragma once

#include "core/platform.h"
#include "core/settings.h"
#include "core/status.h"
#include "input/input_file.h"

#include <string>

namespace dithra {

// The bitmap may stand behind a prefix of this many bytes of any content.
constexpr uint32_t BMP_PREFIX_BYTES = 128;
// The one information header that is understood (Windows 3).
constexpr uint16_t BMP_INFO_HEADER_BYTES = 40;

// Judges the file in the order signature, header size, compression, bit
// depth, and turns the palette into gray levels.
Status readBmpHeader(Platform& platform, InputFile& file, SourceInfo& source);

} // namespace dithra
