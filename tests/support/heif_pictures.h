// HEIF (HEVC) and AVIF files built in code through libheif's encoders, for
// the tests and the fuzz corpus, and libheif's own decoding of a file: the
// pixels dithra must place.
#pragma once

#include "support/fixtures.h"

#include <cstdint>
#include <functional>

namespace dithra::test {

struct HeifLayout {
    uint32_t width = 16;
    uint32_t height = 16;
    bool av1 = false;              // AVIF; else HEVC
    bool lossless = true;          // 4:4:4 with the identity matrix: the pixels exactly
    int quality = 60;              // when lossy
    unsigned bitDepth = 8;         // 8 or 10
    bool alpha = false;
    bool premultiplied = false;    // the colours given are already multiplied by alpha
    uint8_t orientation = 1;       // stored as rotation and mirror properties, as EXIF's tag means it
    Bytes iccProfile;              // stored as a 'prof' colour box; empty for none
    // The stored pixel (x, y) before any orientation, top line first.
    std::function<Rgb(uint32_t x, uint32_t y)> rgb = [](uint32_t, uint32_t) { return Rgb{}; };
    std::function<uint8_t(uint32_t x, uint32_t y)> alphaOf = [](uint32_t, uint32_t) { return uint8_t{255}; };
    // 10 bits: the two bits below the 8-bit value of pixel (x, y), sample c.
    std::function<unsigned(uint32_t x, uint32_t y, unsigned c)> lowBits = [](uint32_t, uint32_t, unsigned) {
        return 0u;
    };
};

// Whether this build has libheif with an encoder for the coding.
bool heifEncoderAvailable(bool av1);

// Empty when the encoder fails.
Bytes makeHeif(const HeifLayout& layout);

// libheif's 8-bit red, green and blue of the primary picture, its
// orientation applied, top line first; alpha put over white by the
// common rule (premultiplied colours get white's share added). Empty when
// the library refuses the file.
Bytes decodeHeifReference(const Bytes& file, uint32_t& width, uint32_t& height);

} // namespace dithra::test
