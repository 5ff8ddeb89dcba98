// PNG and JPEG files built in code for the tests and the fuzz corpus: PNG
// written chunk by chunk (any colour type, depth, palette, transparency,
// Adam7 interlacing), JPEG through libjpeg, and libjpeg's own decoding of
// such a file at a given scale, the pixels dithra must place.
#pragma once

#include "support/fixtures.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace dithra::test {

struct PngLayout {
    uint32_t width = 8;
    uint32_t height = 8;
    uint8_t colourType = 2;        // 0 gray, 2 RGB, 3 palette, 4 gray + alpha, 6 RGBA
    uint8_t bitDepth = 8;
    bool interlaced = false;
    // Sample c of pixel (x, y), top line first, within the depth.
    std::function<uint32_t(uint32_t x, uint32_t y, unsigned c)> sample =
        [](uint32_t, uint32_t, unsigned) { return 0u; };
    std::vector<Rgb> palette;      // colour type 3
    Bytes transparency;            // the tRNS chunk's data, empty for none
    bool textChunk = false;        // a tEXt chunk before the pixels
};

// The samples a colour type has per pixel.
unsigned pngChannels(uint8_t colourType);

Bytes makePng(const PngLayout& layout);

// Offset of the first byte of the named chunk's CRC, for damaging it.
size_t pngCrcOffset(const Bytes& png, const char type[4]);

bool jpegAvailable();

struct JpegLayout {
    uint32_t width = 16;
    uint32_t height = 16;
    std::function<Rgb(uint32_t x, uint32_t y)> rgb = [](uint32_t, uint32_t) { return Rgb{}; };
    int quality = 90;
    bool progressive = false;
    bool gray = false;
    bool cmyk = false;             // written as CMYK with Adobe's marker
    uint8_t exifOrientation = 0;   // 0: no EXIF segment
};

Bytes makeJpeg(const JpegLayout& layout);

// libjpeg's red, green, blue lines of a JPEG file at eighths / 8, the top
// line first (CMYK turned to RGB as dithra does); width and height set.
Bytes decodeJpegReference(const Bytes& jpeg, unsigned eighths, uint32_t& width, uint32_t& height);

} // namespace dithra::test
