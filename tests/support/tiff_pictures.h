// TIFF files built in code for the tests, the fuzz corpus and the
// benchmarks, written by libtiff into memory: any photometric kind, depth,
// compression the library encodes, strips or tiles, planes, extra alpha
// samples, the Orientation tag, an ICC profile, further pages, BigTIFF.
#pragma once

#include "support/fixtures.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dithra::test {

bool tiffAvailable();

// Whether the libtiff at hand has the codec of a compression: the builds
// for Windows and the page leave out the rare ones (JBIG, LERC, LZMA,
// ZStandard, WebP inside TIFF).
bool tiffCodecBuilt(uint16_t compression);

// The values are those of the TIFF tags (libtiff's tiffio.h names them).
struct TiffLayout {
    uint32_t width = 8;
    uint32_t height = 8;
    uint16_t photometric = 2;      // 0 white is zero, 1 black is zero, 2 RGB, 3 palette, 5 CMYK, 6 YCbCr
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 3;
    uint16_t extraSample = 0;      // the kind of the sample after the colours: 1 associated, 2 unassociated alpha
    uint16_t compression = 1;      // 1 none, 5 LZW, 8 Deflate, 32773 PackBits, 7 JPEG, 3 and 4 CCITT, ...
    uint16_t predictor = 0;        // 2: horizontal differencing (LZW, Deflate)
    bool separatePlanes = false;
    uint32_t rowsPerStrip = 0;     // 0: the library's default
    uint32_t tileWidth = 0;        // above 0: tiles of tileWidth by tileHeight
    uint32_t tileHeight = 0;
    uint16_t orientation = 0;      // 0: no Orientation tag
    uint16_t fillOrder = 0;        // 2: the least significant bit first
    int jpegQuality = 90;
    bool bigEndian = false;
    bool bigTiff = false;
    // Sample s of pixel (x, y) as stored, within the depth.
    std::function<uint32_t(uint32_t x, uint32_t y, unsigned s)> sample =
        [](uint32_t, uint32_t, unsigned) { return 0u; };
    std::vector<uint16_t> colourMap;  // palette: all reds, then greens, then blues; 2^bits each
    Bytes iccProfile;
    std::vector<std::string> asciiTags;  // ImageDescription, Software: text beside the pixels
    unsigned pages = 1;               // further pages hold the picture inverted
};

// The file; empty when the library refuses the layout (the failure is
// reported to the running test).
Bytes makeTiff(const TiffLayout& layout);

// libtiff's own red, green, blue of the first page's pixels (JPEG strips
// in YCbCr converted by libjpeg), alpha ignored: the pixels a lossy file
// must give. Empty when the library cannot read it.
Bytes decodeTiffReference(const Bytes& tiff, uint32_t& width, uint32_t& height);

} // namespace dithra::test
