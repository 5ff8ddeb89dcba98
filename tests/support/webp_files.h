// WebP files built in code for the tests and the fuzz corpus: pictures
// encoded by libwebp (lossy or lossless, with or without alpha) in the
// RIFF layouts writers use (the plain one, or VP8X with an ICC profile and
// metadata), animations of such frames on a canvas, and libwebp's own
// decoding of a file, the pixels dithra must place for a lossy one.
//
// Without libwebp's encoder in the build there are no such files:
// webpEncoderAvailable() says so and the makers return nothing.
#pragma once

#include "support/fixtures.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace dithra::test {

using Rgba = std::array<uint8_t, 4>;

bool webpEncoderAvailable();

struct WebpLayout {
    uint32_t width = 16;
    uint32_t height = 16;
    // Pixel (x, y), top line first; an alpha of 255 everywhere is opaque.
    std::function<Rgba(uint32_t x, uint32_t y)> pixel = [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 255}; };
    bool lossless = true;
    int quality = 80;
    bool extended = false;       // a VP8X chunk even when nothing asks for one
    Bytes iccProfile;            // an ICCP chunk's payload; empty for none
    Bytes exif;                  // an EXIF chunk after the picture; empty for none
};

Bytes makeWebp(const WebpLayout& layout);

struct WebpFrame {
    uint32_t left = 0;           // even, as the format stores half the offset
    uint32_t top = 0;
    WebpLayout picture;
};

struct WebpAnimation {
    uint32_t canvasWidth = 32;
    uint32_t canvasHeight = 32;
    std::vector<WebpFrame> frames;
    Bytes iccProfile;
};

Bytes makeWebpAnimation(const WebpAnimation& animation);

// libwebp's decoding of a still picture at width by height (its scaler
// brings it down when that is smaller), alpha over white: red, green,
// blue, top line first. Empty when the library refuses the file.
Bytes decodeWebpOverWhite(const Bytes& webp, uint32_t width, uint32_t height);

// The picture of pixel over white, as dithra must show a lossless file.
Bytes webpPixelsOverWhite(const WebpLayout& layout);

// The offset of the first byte of the named chunk's payload (the RIFF
// file's top level, or inside the first ANMF), for damaging it; 0 when
// there is none.
size_t webpChunkPayload(const Bytes& webp, const char name[4]);

} // namespace dithra::test
