// JPEG XL files built in code through libjxl's encoder, for the tests and
// the fuzz corpus, and libjxl's own decoding of a file: the pixels dithra
// must place.
#pragma once

#include "support/fixtures.h"

#include <cstdint>
#include <functional>

namespace dithra::test {

// How the colours of a file are described: sRGB by code points, linear
// sRGB by code points (the decoder writes a profile for it), or an
// embedded ICC profile.
enum class JxlColours { SRGB, LINEAR_SRGB, ICC };

struct JxlLayout {
    uint32_t width = 16;
    uint32_t height = 16;
    bool gray = false;
    bool alpha = false;
    unsigned bitsPerSample = 8;    // 8 or 16
    bool lossless = true;
    float distance = 1.0f;         // when lossy; coded in the decoder's own colour space
    bool modular = false;          // lossy, but by the modular coding
    uint8_t orientation = 1;       // EXIF's values
    bool container = false;        // boxes around the codestream
    JxlColours colours = JxlColours::SRGB;
    Bytes iccProfile;              // JxlColours::ICC
    unsigned frames = 1;           // above 1: an animation, frame f drawn by frameRgb
    // The stored pixel (x, y), top line first (gray takes the red).
    std::function<Rgb(uint32_t x, uint32_t y)> rgb = [](uint32_t, uint32_t) { return Rgb{}; };
    std::function<uint8_t(uint32_t x, uint32_t y)> alphaOf = [](uint32_t, uint32_t) { return uint8_t{255}; };
    // 16 bits: the byte below the 8-bit value of pixel (x, y), sample c.
    std::function<uint8_t(uint32_t x, uint32_t y, unsigned c)> lowByte = [](uint32_t, uint32_t, unsigned) {
        return uint8_t{0};
    };
    std::function<Rgb(unsigned frame, uint32_t x, uint32_t y)> frameRgb;
};

bool jxlAvailable();

// Empty when the encoder fails.
Bytes makeJxl(const JxlLayout& layout);

// libjxl's 8-bit pixels of the first frame as stored (the orientation not
// applied), top line first, in sRGB where the decoder has the choice:
// red, green and blue (gray repeated three times), alpha put over white
// by the common rule. Empty when the library refuses the file.
Bytes decodeJxlReference(const Bytes& file, uint32_t& width, uint32_t& height);

// A small valid display profile (ICC version 2, matrix and gamma): wide
// primaries, gamma 2.2.
Bytes makeTestIccProfile();

} // namespace dithra::test
