// The sizes a source may have, whatever its format.
#pragma once

#include "core/buffers.h"

#include <cstdint>

namespace dithra {

// The widest line the placement takes: one gray level per pixel. Its
// lines it counts up to MAX_GEOMETRY_SIDE.
constexpr uint32_t MAX_PLACED_WIDTH = MAX_SOURCE_WIDTH;
// Either side of a source that is read at all: one stored line of the
// widest pixels (8 bytes) stays at 1 MiB, and the sum of a k by k block
// (k at most 64) fits 32 bits.
constexpr uint32_t MAX_SOURCE_SIDE = 1u << 17;
// A picture held whole (interlaced PNG, progressive JPEG) takes at most
// this much: 32 megapixels of 4 bytes, more than phones take, and a bad
// size in a header is refused rather than paid for in swap.
constexpr uint64_t MAX_WHOLE_PICTURE_BYTES = 128u * 1024u * 1024u;

} // namespace dithra
