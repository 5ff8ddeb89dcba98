// PNG and JPEG files built in code for the tests and the fuzz corpus: PNG
// written chunk by chunk (any colour type, depth, palette, transparency,
// Adam7 interlacing), JPEG through libjpeg, and libjpeg's own decoding of
// such a file at a given scale, the pixels dithra must place.
#pragma once

#include "support/fixtures.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dithra::test {

struct PngChunk {
    std::string type;              // four letters
    Bytes data;
};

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
    // Chunks of any type: before PLTE (gAMA, iCCP...), between PLTE and
    // tRNS and the pixels, and after them.
    std::vector<PngChunk> beforePalette;
    std::vector<PngChunk> beforeData;
    std::vector<PngChunk> afterData;
    Bytes extraRowBytes;           // inflated after the rows
    // Changes the compressed data before it goes into IDAT.
    std::function<void(Bytes& compressed)> alterData;
};

// The samples a colour type has per pixel.
unsigned pngChannels(uint8_t colourType);

Bytes makePng(const PngLayout& layout);

// The zlib stream of the layout's rows, as IDAT (or fdAT) holds it.
Bytes pngPictureData(const PngLayout& layout);

// Any bytes as a zlib stream (an iCCP chunk's profile).
Bytes zlibCompressed(const Bytes& data);

// An ICC profile built by Little CMS: sRGB's primaries and white with a
// curve of the given exponent (gray: a gray profile), or sRGB's own.
// Empty in a build without it.
Bytes makeRgbProfile(double exponent);
Bytes makeGrayProfile(double exponent);
Bytes makeSrgbProfile();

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
    std::vector<std::pair<int, Bytes>> markers;  // written after the EXIF segment: marker code, data
    bool arithmetic = false;
    unsigned restartRows = 0;      // a restart marker every so many MCU rows
    // A gray progression of one coefficient a scan (64 scans), or with
    // each coefficient's first scan and its refinement (127 + 1 scans).
    unsigned coefficientScans = 0;
};

Bytes makeJpeg(const JpegLayout& layout);

// libjpeg's red, green, blue lines of a JPEG file at eighths / 8, the top
// line first (CMYK turned to RGB as dithra does); width and height set.
Bytes decodeJpegReference(const Bytes& jpeg, unsigned eighths, uint32_t& width, uint32_t& height);

} // namespace dithra::test
