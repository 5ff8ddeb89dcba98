// 16- and 32-bit BMP pixels: each pixel a little-endian word whose red,
// green, blue and alpha stand in the bits of four masks (compression 3 or
// 6 gives them, after a 40-byte header or inside the longer ones), or in
// the fixed layouts without compression: 5-5-5 for 16 bits, blue, green,
// red and alpha bytes for 32 bits.
//
// A channel of n bits is scaled to 0..255 rounded to nearest, so 5-bit 31
// and 6-bit 63 are both 255. Alpha is put over white before anything else
// looks at the colour; many writers leave the fourth byte of a 32-bit
// pixel at 0 and mean it opaque, so alpha counts only when some pixel of
// the file has a nonzero alpha (the caller looks once, see lineHasAlpha).
#pragma once

#include <cstdint>

namespace dithra {

struct ChannelMask {
    uint32_t mask = 0;
    unsigned shift = 0;      // of the mask's lowest bit
    uint32_t maximum = 0;    // the mask shifted down: the channel's full value
};

struct PixelMasks {
    ChannelMask red;
    ChannelMask green;
    ChannelMask blue;
    ChannelMask alpha;       // mask 0: no alpha channel
};

// False for a colour mask of zero, masks that overlap, a mask whose bits
// have a gap, or bits beyond the pixel's width.
bool buildPixelMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                     unsigned bitsPerPixel, PixelMasks& masks);

// The layouts of uncompressed 16- and 32-bit files.
PixelMasks defaultPixelMasks(unsigned bitsPerPixel);

// A sample of 0 to maximum (at least 1) as 0 to 255, rounded to nearest:
// the scaling of every depth that is not 8 bits (TIFF samples, netpbm
// maxvals; the masks' channels here).
constexpr uint8_t scaledSample(uint32_t value, uint32_t maximum)
{
    return static_cast<uint8_t>((uint64_t{value} * 255 + maximum / 2) / maximum);
}

// One channel over a white background: (c * a + 255 * (255 - a) + 127) / 255.
constexpr uint8_t overWhite(uint8_t channel, uint8_t alpha)
{
    return static_cast<uint8_t>((channel * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// True when some pixel of the stored line has an alpha other than 0.
bool lineHasAlpha(const PixelMasks& masks, unsigned bitsPerPixel, const uint8_t* stored,
                  uint32_t width);

// A stored line to blue, green, red bytes as a 24-bit line holds them,
// alpha put over white when useAlpha is set.
void unpackMaskedLine(const PixelMasks& masks, unsigned bitsPerPixel, const uint8_t* stored,
                      uint32_t width, bool useAlpha, uint8_t* bgr);

} // namespace dithra
