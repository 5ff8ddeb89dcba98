// Bit-field pixels: mask checks, the scaling of narrow channels, the fixed
// layouts, and alpha over white.
#include "input/bmp_masks.h"
#include "support/bmp_variants.h"
#include "support/conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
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

// Whole runs: 16- and 32-bit pixels with and without bit fields and alpha
// place as the 24-bit file of the colours they stand for; bad masks are
// refused.
TEST(BmpMasks, BitFieldsAndAlphaPlaceAsTheirColours)
{
    BmpPicture p = colourBmpPicture();
    // 5 bits a channel stand for v * 255 / 31 rounded; 6 for v * 255 / 63.
    auto five = [](uint8_t c) { return static_cast<uint8_t>(((c >> 3) * 255 + 15) / 31); };
    auto six = [](uint8_t c) { return static_cast<uint8_t>(((c >> 2) * 255 + 31) / 63); };
    auto as555 = [&](int x, int y) {
        Rgb c = colourAt(p, x, y);
        return Rgb{five(c[0]), five(c[1]), five(c[2])};
    };
    auto as565 = [&](int x, int y) {
        Rgb c = colourAt(p, x, y);
        return Rgb{five(c[0]), six(c[1]), five(c[2])};
    };
    BmpVariant plain16{40, 16, 0};
    expectConvertsAs("16 bits uncompressed", makeBmpVariant(p, plain16), {{"REF.bmp", plainBmp(p, 24, as555)}}, "REF.bmp");
    BmpVariant masks565{40, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F, 0}};
    expectConvertsAs("16 bits 5-6-5 after a 40-byte header", makeBmpVariant(p, masks565),
                   {{"REF.bmp", plainBmp(p, 24, as565)}}, "REF.bmp");
    BmpVariant v5masks565{124, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F, 0}};
    expectConvertsAs("16 bits 5-6-5 in a V5 header", makeBmpVariant(p, v5masks565),
                   {{"REF.bmp", plainBmp(p, 24, as565)}}, "REF.bmp");

    // A fourth byte of 0 everywhere is opaque.
    BmpVariant plain32{40, 32, 0};
    expectConvertsAs("32 bits, alpha all zero", makeBmpVariant(p, plain32), {{"REF.bmp", plainBmp(p, 24)}}, "REF.bmp");

    BmpPicture translucent = p;
    translucent.alpha = [](int x, int y) { return static_cast<uint8_t>(x * 8 + y); };
    auto overWhite = [&](int x, int y) {
        Rgb c = colourAt(p, x, y);
        unsigned a = translucent.alpha(x, y);
        for (auto& channel : c)
            channel = static_cast<uint8_t>((channel * a + 255 * (255 - a) + 127) / 255);
        return c;
    };
    expectConvertsAs("32 bits with alpha, 40-byte header", makeBmpVariant(translucent, plain32),
                   {{"REF.bmp", plainBmp(p, 24, overWhite)}}, "REF.bmp");
    BmpVariant v5alpha{124, 32, 3, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    expectConvertsAs("32 bits with alpha, V5 bit fields", makeBmpVariant(translucent, v5alpha),
                   {{"REF.bmp", plainBmp(p, 24, overWhite)}}, "REF.bmp");
    BmpVariant alphaFields{40, 32, 6, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    expectConvertsAs("32 bits, compression 6", makeBmpVariant(translucent, alphaFields),
                   {{"REF.bmp", plainBmp(p, 24, overWhite)}}, "REF.bmp");
    // Bit fields without an alpha mask leave the fourth byte alone.
    BmpVariant noAlpha{108, 32, 3, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}};
    expectConvertsAs("32 bits, no alpha mask", makeBmpVariant(translucent, noAlpha), {{"REF.bmp", plainBmp(p, 24)}},
                   "REF.bmp");
}

TEST(BmpMasks, BadMasksEndTheRunAtOnce)
{
    BmpPicture p = colourBmpPicture();
    const uint32_t cases[][4] = {
        {0, 0x07E0, 0x001F, 0},             // red of zero
        {0xFC00, 0x07E0, 0x001F, 0},        // red over green
        {0xF800, 0x07E0, 0x001F, 0x0001},   // alpha over blue
        {0xF800, 0x0660, 0x001F, 0},        // a gap in green
    };
    for (const auto& masks : cases) {
        BmpVariant v{40, 16, 6, false, 0, {masks[0], masks[1], masks[2], masks[3]}};
        Outcome refused = convert({{"PIC.bmp", makeBmpVariant(p, v)}}, "PIC.bmp", {});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.console, bannerLine() + "\a error: Bad colour masks in PIC.bmp\r\n");
    }
}

} // namespace dithra::test
