// Bit-field pixels: mask checks, the scaling of narrow channels, the fixed
// layouts, and alpha over white.
#include "input/bmp_masks.h"

#include <gtest/gtest.h>

#include <vector>

namespace dithra::test {

namespace {

using Bytes = std::vector<uint8_t>;

TEST(BmpMasks, BadMasksAreRefused)
{
    struct Case {
        const char* name;
        uint32_t red, green, blue, alpha;
        unsigned bits;
        bool valid;
    };
    const Case cases[] = {
        {"5-5-5", 0x7C00, 0x03E0, 0x001F, 0, 16, true},
        {"5-6-5", 0xF800, 0x07E0, 0x001F, 0, 16, true},
        {"1-5-5-5", 0x7C00, 0x03E0, 0x001F, 0x8000, 16, true},
        {"8-8-8-8", 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 32, true},
        {"10-10-10-2", 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 32, true},
        {"red zero", 0, 0x03E0, 0x001F, 0, 16, false},
        {"blue zero", 0x7C00, 0x03E0, 0, 0, 16, false},
        {"red over green", 0x7E00, 0x03E0, 0x001F, 0, 16, false},
        {"alpha over blue", 0xFF0000, 0xFF00, 0xFF, 0xFF, 32, false},
        {"gap in green", 0xF800, 0x06E0, 0x001F, 0, 16, false},
        {"beyond 16 bits", 0xFF0000, 0xFF00, 0xFF, 0, 16, false},
    };
    for (const Case& c : cases) {
        PixelMasks masks;
        EXPECT_EQ(buildPixelMasks(c.red, c.green, c.blue, c.alpha, c.bits, masks), c.valid) << c.name;
    }
}

// Pixels of the given masks, little-endian words of bits / 8 bytes.
Bytes storedLine(const std::vector<uint32_t>& pixels, unsigned bits)
{
    Bytes bytes;
    for (uint32_t p : pixels)
        for (unsigned i = 0; i < bits / 8; ++i)
            bytes.push_back(static_cast<uint8_t>(p >> (8 * i)));
    return bytes;
}

Bytes unpacked(const PixelMasks& masks, unsigned bits, const std::vector<uint32_t>& pixels,
               bool useAlpha)
{
    Bytes stored = storedLine(pixels, bits);
    Bytes bgr(3 * pixels.size());
    unpackMaskedLine(masks, bits, stored.data(), static_cast<uint32_t>(pixels.size()), useAlpha,
                     bgr.data());
    return bgr;
}

TEST(BmpMasks, NarrowChannelsScaleToTheFullRangeRoundedToNearest)
{
    PixelMasks masks;
    ASSERT_TRUE(buildPixelMasks(0xF800, 0x07E0, 0x001F, 0, 16, masks));
    // 5-6-5: red 31, green 63, blue 31 are white; red 1 is 255/31 = 8.2,
    // green 1 is 255/63 = 4.05, blue 16 is 131.6 and so 132.
    EXPECT_EQ(unpacked(masks, 16, {0xFFFF, 0x0000, 0x0800, 0x0020, 0x0010}, false),
              (Bytes{255, 255, 255, 0, 0, 0, 0, 0, 8, 0, 4, 0, 132, 0, 0}));

    // The default 16-bit layout is 5-5-5 and leaves the top bit alone.
    EXPECT_EQ(unpacked(defaultPixelMasks(16), 16, {0x7FFF, 0x8000, 0x7C00}, false),
              (Bytes{255, 255, 255, 0, 0, 0, 0, 0, 255}));
    // The default 32-bit layout is blue, green, red, alpha bytes.
    EXPECT_EQ(unpacked(defaultPixelMasks(32), 32, {0x00102030}, false), (Bytes{0x30, 0x20, 0x10}));
}

TEST(BmpMasks, AlphaGoesOverWhiteWhenItCounts)
{
    EXPECT_EQ(overWhite(0, 0), 255);
    EXPECT_EQ(overWhite(0, 255), 0);
    EXPECT_EQ(overWhite(200, 255), 200);
    // (100 * 128 + 255 * 127 + 127) / 255 = 177.7, truncated
    EXPECT_EQ(overWhite(100, 128), 177);
    // (0 * 1 + 255 * 254 + 127) / 255 = 254.5, truncated
    EXPECT_EQ(overWhite(0, 1), 254);

    const PixelMasks masks = defaultPixelMasks(32);
    const std::vector<uint32_t> pixels = {0x80000000, 0xFF0000FF, 0x00000000};
    EXPECT_EQ(unpacked(masks, 32, pixels, true),
              (Bytes{127, 127, 127, 255, 0, 0, 255, 255, 255}));
    // A file whose alpha is zero everywhere is opaque: the caller then
    // passes useAlpha false and the colours stand as stored.
    EXPECT_EQ(unpacked(masks, 32, pixels, false), (Bytes{0, 0, 0, 255, 0, 0, 0, 0, 0}));

    Bytes opaqueLine = storedLine({0x00FFFFFF, 0x00000000}, 32);
    Bytes alphaLine = storedLine({0x00FFFFFF, 0x01000000}, 32);
    EXPECT_FALSE(lineHasAlpha(masks, 32, opaqueLine.data(), 2));
    EXPECT_TRUE(lineHasAlpha(masks, 32, alphaLine.data(), 2));
    EXPECT_FALSE(lineHasAlpha(defaultPixelMasks(16), 16, alphaLine.data(), 4));
}

} // namespace

} // namespace dithra::test
