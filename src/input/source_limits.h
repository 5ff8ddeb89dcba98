// The sizes a source may have, whatever its format.
#pragma once

#include "core/buffers.h"
#include "core/platform.h"
#include "core/status.h"

#include <cstdint>
#include <string>

namespace dithra {

// The widest line the placement takes: one gray level per pixel. Its
// lines it counts up to MAX_GEOMETRY_SIDE.
constexpr uint32_t MAX_PLACED_WIDTH = MAX_SOURCE_WIDTH;
// Either side of a source that is read at all: one stored line of the
// widest pixels (8 bytes) stays at 1 MiB, and the sum of a k by k block
// (k at most 64) fits 32 bits.
constexpr uint32_t MAX_SOURCE_SIDE = 1u << 17;
// The largest embedded colour profile read: what a JPEG's 255 APP2
// segments can carry; no profile of a camera, a screen or a press needs
// more, and a damaged size cannot make the reader allocate gigabytes.
constexpr uint32_t MAX_PROFILE_BYTES = 255u * 65519u;

// A picture that its format delivers only whole (an interlaced PNG, a
// progressive JPEG, HEIF, AVIF, JPEG XL, lossless WebP) is held in memory
// before its first line: it may take what the machine reports as
// available, and beyond that it is refused, saying how much it needs.
// A bad size in a header is thus refused rather than paid for in swap.
Status checkWholePictureMemory(Platform& platform, const std::string& inputName, uint64_t bytes);

} // namespace dithra
