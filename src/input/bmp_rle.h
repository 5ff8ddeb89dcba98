// Run-length compressed BMP pixels: compression 1 (8 bits per pixel) and
// 2 (4 bits). The pixel data is a sequence of two-byte commands, read from
// the first stored line on:
//
//   n c          n > 0: a run of n pixels of index c (8 bits), or of the
//                two indices of c, high half first, taken in turn (4 bits)
//   0 0          end of line: the rest of the line stays index 0
//   0 1          end of picture: every pixel not yet written stays index 0;
//                after an end of line that ends the last line, two more
//                bytes (the end of picture) must be there
//   0 2 dx dy    delta: move dx pixels along the line and dy lines on; the
//                pixels passed over stay index 0
//   0 n d...     n >= 3: n pixels given one by one (one byte each, or two
//                per byte for 4 bits), padded to an even number of bytes
//
// Writers may encode the padding at the end of each line too (ImageMagick
// does): runs may reach to the padded length of the uncompressed line, a
// multiple of 4 bytes, and the pixels past the width are dropped. Beyond
// that a run leaves the picture.
//
// A line is delivered in the layout of the uncompressed bitmap of the same
// depth (one index per byte, or two per byte high half first), so that the
// rest of the run reads it as any palette line.
#pragma once

#include "core/status.h"
#include "input/byte_feed.h"

#include <cstdint>

namespace dithra {

struct RleState {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t paddedWidth = 0;   // pixels of the uncompressed line, padding included
    unsigned bitsPerPixel = 8;  // 8 or 4
    uint32_t line = 0;          // the next stored line to deliver
    uint32_t cursorX = 0;       // where the next pixel goes
    uint32_t cursorY = 0;
    bool ended = false;         // the end of the picture has been read
    // The line buffer holds no pixel since it was last cleared, so an empty
    // line costs nothing: a picture declared huge whose data is one "end of
    // picture" is as cheap as its few bytes.
    bool lineClean = false;
    bool lineEmpty = false;     // the line last delivered is all index 0
};

void startRle(RleState& state, uint32_t width, uint32_t height, unsigned bitsPerPixel);

// The bytes of one delivered line: width, or (width + 1) / 2 for 4 bits.
uint32_t rleLineBytes(const RleState& state);

// The next stored line into line (rleLineBytes bytes; the same buffer on
// every call). ABNORMAL_END when the data ends first; BMP_DATA_REFUSED for
// a run or a delta that leaves the picture (its padded lines).
RunError decodeRleLine(RleState& state, ByteFeed& feed, uint8_t* line);

} // namespace dithra
