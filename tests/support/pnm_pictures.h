// Netpbm files built in code for the tests, the fuzz corpus and the
// benchmarks, written by hand: every signature, plain and raw, any maxval,
// comments in the header.
#pragma once

#include "support/fixtures.h"

#include <cstdint>
#include <functional>
#include <string>

namespace dithra::test {

// kind is the signature's digit, '1' to '7'; sample gives
// sample s of pixel (x, y) within maxval (for bitmaps: 1 is black).
struct PnmLayout {
    char kind = '6';
    uint32_t width = 8;
    uint32_t height = 8;
    uint32_t maxval = 255;
    std::string tupleType;         // P7 only; its depth follows from it
    std::string comment;           // "# ..." lines put inside the header
    std::function<uint32_t(uint32_t x, uint32_t y, unsigned s)> sample =
        [](uint32_t, uint32_t, unsigned) { return 0u; };
};

// Samples a pixel of the layout has.
unsigned pnmDepth(const PnmLayout& layout);

Bytes makePnm(const PnmLayout& layout);

} // namespace dithra::test
