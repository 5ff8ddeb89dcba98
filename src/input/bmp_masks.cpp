/*
 * Turns four colour masks into shift and maximum pairs, then uses them to unpack 16- or 32-bit
 * pixels into blue, green, red bytes. Masks are checked once, when they are built, so the
 * per-pixel code can divide by a channel's maximum without testing it. Whether alpha counts is
 * found by a separate scan, whose result the caller passes back in for unpacking.
 */
#include "input/bmp_masks.h"

#include "core/byte_order.h"

#include <bit>
#include <cstddef>

namespace dithra {

namespace {

constexpr uint32_t DEFAULT_16_RED = 0x7C00;
constexpr uint32_t DEFAULT_16_GREEN = 0x03E0;
constexpr uint32_t DEFAULT_16_BLUE = 0x001F;
constexpr uint32_t DEFAULT_32_RED = 0x00FF0000;
constexpr uint32_t DEFAULT_32_GREEN = 0x0000FF00;
constexpr uint32_t DEFAULT_32_BLUE = 0x000000FF;
constexpr uint32_t DEFAULT_32_ALPHA = 0xFF000000;

ChannelMask channelOf(uint32_t mask)
{
    ChannelMask channel;
    channel.mask = mask;
    // An absent channel keeps shift 0 and maximum 0; countr_zero would give 32 here, and shifting
    // a 32-bit value that far is undefined.
    if (mask == 0)
        return channel;
    channel.shift = static_cast<unsigned>(std::countr_zero(mask));
    // For 0x03E0 the shift is 5 and the maximum 31.
    channel.maximum = mask >> channel.shift;
    return channel;
}

// One run of set bits: the shifted mask is 2^n - 1.
bool contiguous(const ChannelMask& channel)
{
    // 11111 & 100000 is 0, but a gapped 101 & 110 leaves 100. A zero maximum passes, so a missing
    // alpha is accepted.
    return (channel.maximum & (channel.maximum + 1)) == 0;
}

uint32_t pixelAt(unsigned bitsPerPixel, const uint8_t* stored, uint32_t x)
{
    if (bitsPerPixel == 16)
        return readLittle16(stored + 2 * size_t{x});
    return readLittle32(stored + 4 * size_t{x});
}

// The mask must be nonzero, as its maximum is the divisor. The product is taken in 64 bits because
// a wide channel times 255 overflows 32. Five-bit 16 gives (4080 + 15) / 31 = 132.
uint8_t channelValue(const ChannelMask& channel, uint32_t pixel)
{
    uint64_t value = (pixel & channel.mask) >> channel.shift;
    return static_cast<uint8_t>((value * 255 + channel.maximum / 2) / channel.maximum);
}

} // namespace

bool buildPixelMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                     unsigned bitsPerPixel, PixelMasks& masks)
{
    if (red == 0 || green == 0 || blue == 0)
        return false;
    if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0 ||
        ((red | green | blue) & alpha) != 0)
        return false;
    // Depth 32 is set apart because shifting a 32-bit one by 32 is undefined.
    uint32_t pixelBits = bitsPerPixel >= 32 ? 0xFFFFFFFFu : (1u << bitsPerPixel) - 1;
    if (((red | green | blue | alpha) & ~pixelBits) != 0)
        return false;
    // Filled before the gap test, so masks may be overwritten even when the result is false.
    masks = {channelOf(red), channelOf(green), channelOf(blue), channelOf(alpha)};
    return contiguous(masks.red) && contiguous(masks.green) && contiguous(masks.blue) &&
           contiguous(masks.alpha);
}

PixelMasks defaultPixelMasks(unsigned bitsPerPixel)
{
    PixelMasks masks;
    if (bitsPerPixel == 16)
        buildPixelMasks(DEFAULT_16_RED, DEFAULT_16_GREEN, DEFAULT_16_BLUE, 0, 16, masks);
    else
        buildPixelMasks(DEFAULT_32_RED, DEFAULT_32_GREEN, DEFAULT_32_BLUE, DEFAULT_32_ALPHA, 32, masks);
    return masks;
}

bool lineHasAlpha(const PixelMasks& masks, unsigned bitsPerPixel, const uint8_t* stored,
                  uint32_t width)
{
    if (masks.alpha.mask == 0)
        return false;
    for (uint32_t x = 0; x < width; ++x) {
        // Tests the raw bits, so an alpha too small to scale above 0 still counts.
        if ((pixelAt(bitsPerPixel, stored, x) & masks.alpha.mask) != 0)
            return true;
    }
    return false;
}

void unpackMaskedLine(const PixelMasks& masks, unsigned bitsPerPixel, const uint8_t* stored,
                      uint32_t width, bool useAlpha, uint8_t* bgr)
{
    // Without an alpha mask useAlpha is ignored, which keeps channelValue from dividing by zero.
    // When alpha applies, a pixel with alpha 0 comes out white.
    const bool alpha = useAlpha && masks.alpha.mask != 0;
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t pixel = pixelAt(bitsPerPixel, stored, x);
        uint8_t blue = channelValue(masks.blue, pixel);
        uint8_t green = channelValue(masks.green, pixel);
        uint8_t red = channelValue(masks.red, pixel);
        if (alpha) {
            uint8_t a = channelValue(masks.alpha, pixel);
            blue = overWhite(blue, a);
            green = overWhite(green, a);
            red = overWhite(red, a);
        }
        uint8_t* out = bgr + 3 * size_t{x};
        out[0] = blue;
        out[1] = green;
        out[2] = red;
    }
}

} // namespace dithra
