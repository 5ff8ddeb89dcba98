// The information headers BMP writers use, read from their bytes (offsets
// from the header's start, fourteen bytes into the bitmap; little-endian):
//
//   12  OS/2 1.x and Windows 2 core header: 0 size, 4 width (16 bits),
//       6 height (16 bits), 8 planes, 10 bits per pixel; palette entries of
//       3 bytes (blue, green, red)
//   40  Windows 3: 0 size, 4 width, 8 height, 12 planes, 14 bits per pixel,
//       16 compression, 20 image size, 24 and 28 resolutions, 32 colours
//       used, 36 colours important; palette entries of 4 bytes. With
//       compression 3 (6) the red, green, blue (and alpha) masks follow it.
//   52  the same with the red, green and blue masks at 40, 44 and 48
//   56  and the alpha mask at 52
//  108  (V4) and 124 (V5): the four masks, then colour space data: 56 the
//       colour space ("MBED" in V5: an ICC profile embedded in the file,
//       112 its offset from the header's start, 116 its size); endpoints
//       and gammas of calibrated RGB are not applied, as browsers do not
//
// A negative height stores the top line first. Width and height are signed
// 32-bit numbers in every header but the 12-byte one: a side of 32,768 or
// more is what it says (the first release read 16 bits of them, turning a
// picture 65,600 wide into one 64 wide; the reduction now takes it whole).
#pragma once

#include <cstdint>

namespace dithra {

constexpr uint32_t BMP_CORE_HEADER_BYTES = 12;
constexpr uint32_t BMP_WINDOWS_HEADER_BYTES = 40;
constexpr uint32_t BMP_RGB_MASKS_HEADER_BYTES = 52;
constexpr uint32_t BMP_ALPHA_MASK_HEADER_BYTES = 56;
constexpr uint32_t BMP_V4_HEADER_BYTES = 108;
constexpr uint32_t BMP_V5_HEADER_BYTES = 124;
// The longest header read; it is held whole while its fields are taken.
constexpr uint32_t MAX_INFO_HEADER_BYTES = BMP_V5_HEADER_BYTES;

// The compression field's values.
constexpr uint32_t BMP_UNCOMPRESSED = 0;
constexpr uint32_t BMP_RLE8 = 1;
constexpr uint32_t BMP_RLE4 = 2;
constexpr uint32_t BMP_BIT_FIELDS = 3;
constexpr uint32_t BMP_ALPHA_BIT_FIELDS = 6;

struct BmpInfo {
    uint32_t headerBytes = 0;
    int64_t width = 0;
    int64_t height = 0;            // positive: the absolute line count
    bool topDown = false;          // the top line is stored first
    uint16_t bitsPerPixel = 0;
    uint32_t compression = 0;      // signed in the file: negative is refused
    bool compressionNegative = false;
    uint32_t coloursUsed = 0;      // 0: the full palette of the depth
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
    unsigned paletteEntryBytes = 4;
    uint32_t colourSpace = 0;      // V4 and V5
    uint32_t profileOffset = 0;    // V5 with an embedded profile: from the header's start
    uint32_t profileBytes = 0;
};

// The colour space tag of a V5 header whose ICC profile is in the file.
constexpr uint32_t BMP_PROFILE_EMBEDDED = 0x4D424544;  // "MBED", read little-endian

bool knownInfoHeader(uint32_t headerBytes);

// header: the whole information header of a known size, its size field first.
void parseInfoHeader(const uint8_t* header, uint32_t headerBytes, BmpInfo& info);

// Bytes of masks stored between a 40-byte header and the palette: 12 for
// compression 3, 16 for compression 6, else none.
uint32_t trailingMaskBytes(const BmpInfo& info);

// Reads the masks stored after the header (trailingMaskBytes of them).
void parseTrailingMasks(const uint8_t* bytes, uint32_t count, BmpInfo& info);

} // namespace dithra
