// BMP files of every layout today's tools write, built in code for the
// tests and the fuzz corpus: any information header size, depth,
// compression (run-length lines encoded here), masks, alpha, top-down
// lines and palettes shorter than the depth's.
#pragma once

#include "support/fixtures.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dithra::test {

// A picture: palette indices (bits 1 to 8) or colours, top line first.
struct BmpPicture {
    int width = 29;
    int height = 23;
    std::vector<Rgb> palette;
    std::function<uint8_t(int x, int y)> index;
    std::function<Rgb(int x, int y)> rgb;
    std::function<uint8_t(int x, int y)> alpha;   // 32 bits only
};

Rgb colourAt(const BmpPicture& p, int x, int y);

struct BmpVariant {
    uint32_t headerSize = 40;
    uint16_t bits = 8;
    uint32_t compression = 0;
    bool topDown = false;
    uint32_t coloursUsed = 0;      // palette entries written (0: all of the depth)
    uint32_t masks[4] = {};        // red, green, blue, alpha for compression 3 and 6
};

// 16-bit pixels keep the top 5 bits of each channel (6 of green when the
// green mask is 07E0h); 32-bit pixels carry the picture's alpha, or 0.
Bytes makeBmpVariant(const BmpPicture& p, const BmpVariant& v);

// Pictures with runs, single pixels and stretches of distinct ones: of
// every index of a depth's palette (bits 1 to 8), or of colours.
BmpPicture paletteBmpPicture(unsigned bits);
BmpPicture colourBmpPicture();

// The plain 40-byte BMP of the picture: its palette depth, or 24 bits of
// the colours given (by default the picture's own).
Bytes plainBmp(const BmpPicture& p, uint16_t bits, const std::function<Rgb(int, int)>& colour = {});

// REF.Q0 of the picture's colours and its REF.fal.
std::map<std::string, Bytes> q0Of(const BmpPicture& p);

} // namespace dithra::test
