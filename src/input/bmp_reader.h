// Windows and OS/2 bitmap headers. The bytes, from fileBase (0, or 128
// behind a prefix such as a MacBinary header), every field little-endian:
//
//   0  2  "BM"
//   2  4  file size (not used)
//   6  4  reserved
//  10  4  pixel data offset, counted from fileBase
//  14     information header: 12, 40, 52, 56, 108 or 124 bytes, its size
//         first (input/bmp_info.h has their fields)
//         then, after a 40-byte header with compression 3 or 6, the
//         red, green, blue (and alpha) masks, 4 bytes each
//         then the palette of 1-, 4- and 8-bit files: blue, green, red
//         and a reserved byte an entry (3 bytes after a 12-byte header)
//
// The pixel lines start at the pixel data offset, the bottom line first
// unless the height is negative; uncompressed lines are padded to a
// multiple of 4 bytes. A file is judged in the order signature, header
// size, compression, bit depth, as the first release did with the 40-byte
// header alone.
#pragma once

#include "core/platform.h"
#include "core/status.h"
#include "input/bmp_masks.h"
#include "input/input_file.h"
#include "input/picture_format.h"

#include <cstdint>

namespace dithra {

// The bitmap may stand behind a prefix of this many bytes of any content.
constexpr uint32_t BMP_PREFIX_BYTES = 128;

// How the pixels of a BMP are stored.
enum class BmpStorage : uint8_t {
    PLAIN,    // 1, 4, 8 or 24 bits, uncompressed: lines as the run decodes them
    RLE,      // compression 1 (8 bits) or 2 (4 bits)
    MASKED,   // 16 or 32 bits, fixed layouts or bit-field masks
};

// What a BMP header says beyond the picture's description.
struct BmpFormat {
    BmpStorage storage = BmpStorage::PLAIN;
    uint16_t fileBits = 0;          // bits per pixel as stored
    uint32_t fileBase = 0;          // 0, or BMP_PREFIX_BYTES behind a prefix
    uint32_t dataOffset = 0;        // first pixel line, counted from fileBase
    // A bitmap without its file header (an icon's entry): no data offset,
    // the pixels follow the palette entries the header names.
    bool packed = false;
    uint32_t srcLineBytes = 0;      // an uncompressed line, padding included
    PixelMasks masks;               // MASKED
    uint64_t profilePosition = 0;   // an embedded ICC profile's first byte in the file, or 0
    uint32_t profileBytes = 0;
};

// Reads the headers and the palette, from the signature (which the caller
// has found at bmp.fileBase) on.
Status readBmpHeader(Platform& platform, InputFile& file, StoredPicture& picture, BmpFormat& bmp);

// Reads an information header, its masks and the palette from where the
// file stands, headerStart bytes from the bitmap's start (for the room a
// palette has before the data offset). bmp.dataOffset and bmp.packed are
// the caller's; the rest is filled in.
Status readBmpInfoHeader(Platform& platform, InputFile& file, StoredPicture& picture, BmpFormat& bmp,
                         uint32_t headerStart);

extern const PictureFormat BMP_FORMAT;

} // namespace dithra
