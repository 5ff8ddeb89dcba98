// WebP pictures through libwebp and its demuxer: lossy and lossless,
// with or without alpha, and the first frame of an animation as a browser
// shows it: on the canvas, what the frame leaves uncovered transparent.
// A line comes out as red, green and blue bytes, the top line first, alpha
// put over white; an embedded ICC profile (the ICCP chunk) is handed on
// as it is.
//
// A still lossy picture is decoded incrementally as the file is read, its
// lines handed on as the decoder finishes them; libwebp's own scaler
// brings it down to the size the placement needs (area averaging, as
// `dwebp -scale` gives it), so only that size is ever held. A lossless
// picture is decoded at its full size, as its pixels are: libwebp holds
// it whole, as it must for the back references of the format, if the
// machine has the memory. An animation's first frame is read whole, then
// decoded whole.
//
// Built without libwebp, the row is known by the signature alone and a
// WebP file is refused with a message that says so.
#pragma once

#include "input/picture_format.h"

#include <cstdint>

namespace dithra {

// The sides a lossy picture of width by height is decoded at so that it
// still gives the placement as many pixels as it needs each way, its shape
// kept: false when that is no smaller than the picture itself.
bool chooseWebpScale(uint32_t width, uint32_t height, uint32_t neededWidth, uint32_t neededHeight,
                     uint32_t& scaledWidth, uint32_t& scaledHeight);

extern const PictureFormat WEBP_FORMAT;

} // namespace dithra
