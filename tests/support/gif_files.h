// GIF files built in code for the tests and the fuzz corpus: a logical
// screen, colour tables, extensions and frames whose indices are LZW
// coded here (or given as codes, to damage them), and the pixels a
// browser shows for such a file.
#pragma once

#include "support/fixtures.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace dithra::test {

struct GifFrame {
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t width = 8;
    uint16_t height = 8;
    bool interlaced = false;
    std::vector<Rgb> colours;          // a local colour table; empty for none
    int transparent = -1;              // a graphic control block making it transparent
    bool controlBlock = false;         // a graphic control block even without one
    uint8_t minimumCodeBits = 0;       // 0: what the table's size asks (at least 2)
    // Index of pixel (x, y) of the frame, top line first.
    std::function<uint8_t(uint32_t x, uint32_t y)> index = [](uint32_t, uint32_t) { return uint8_t{0}; };
    // When not empty, these codes are stored instead of the indices' own
    // (each at the width a decoder reads it at).
    std::vector<unsigned> codes;
    bool clearWhenFull = true;         // else the full table stays until the end
    bool noData = false;               // the empty sub-block right after the code size
    size_t blockBytes = 255;           // the data's sub-blocks, the last may be shorter
};

struct GifLayout {
    bool version87 = false;            // "GIF87a" rather than "GIF89a"
    uint16_t width = 8;                // of the logical screen
    uint16_t height = 8;
    std::vector<Rgb> colours;          // the global colour table; empty for none
    uint8_t background = 0;
    bool comment = false;              // a comment and a loop extension before the first frame
    std::vector<GifFrame> frames{GifFrame{}};
    bool trailer = true;
};

// The entries a table of this many colours is stored with: a power of
// two from 2 to 256.
unsigned gifTableEntries(size_t colours);

Bytes makeGif(const GifLayout& layout);

// The codes of the indices as an encoder writes them: a clear code first,
// the end code last.
std::vector<unsigned> gifCodesOf(const Bytes& indices, unsigned minimumBits, bool clearWhenFull);

// The frame's indices in the order the file stores them (interlaced rows
// pass by pass).
Bytes gifStoredIndices(const GifFrame& frame);

// What a browser shows of the first frame: its colours (the local table
// or else the global one), the transparent index and what the frame
// leaves uncovered white; red, green, blue, top line first.
Bytes gifShownRgb(const GifLayout& layout);

} // namespace dithra::test
