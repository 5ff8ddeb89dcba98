// PNG files as whole runs: each colour type and depth places as the Q0
// picture of the same pixels over white, and damaged or cut files are
// refused.
#include "input/png_source.h"
#include "support/conversions.h"
#include "support/encoded_pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {


uint8_t scaleSample(uint32_t value, unsigned bits)
{
    if (bits == 16)
        return static_cast<uint8_t>(value >> 8);
    return static_cast<uint8_t>(value * 255 / ((1u << bits) - 1));
}

uint8_t overWhiteByHand(uint8_t c, uint8_t a)
{
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// The RGB a viewer shows for pixel (x, y) of the layout, over white.
Rgb expectedPixel(const PngLayout& png, uint32_t x, uint32_t y)
{
    auto s = [&](unsigned c) { return scaleSample(png.sample(x, y, c), png.bitDepth); };
    switch (png.colourType) {
    case 0: return {s(0), s(0), s(0)};
    case 2: return {s(0), s(1), s(2)};
    case 4: {
        uint8_t g = overWhiteByHand(s(0), s(1));
        return {g, g, g};
    }
    case 6: return {overWhiteByHand(s(0), s(3)), overWhiteByHand(s(1), s(3)), overWhiteByHand(s(2), s(3))};
    default: {
        uint32_t index = png.sample(x, y, 0);
        Rgb c = png.palette[index];
        uint8_t a = index < png.transparency.size() ? png.transparency[index] : 255;
        return {overWhiteByHand(c[0], a), overWhiteByHand(c[1], a), overWhiteByHand(c[2], a)};
    }
    }
}

Bytes expectedRgb(const PngLayout& png)
{
    Bytes rgb;
    for (uint32_t y = 0; y < png.height; ++y)
        for (uint32_t x = 0; x < png.width; ++x) {
            Rgb c = expectedPixel(png, x, y);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

PngLayout pngOf(uint8_t colourType, uint8_t depth, bool interlaced)
{
    PngLayout png;
    png.width = 37;
    png.height = 29;
    png.colourType = colourType;
    png.bitDepth = depth;
    png.interlaced = interlaced;
    const uint32_t top = (1u << depth) - 1;
    png.sample = [top](uint32_t x, uint32_t y, unsigned c) {
        return (x * 7 + y * 13 + c * 101 + (x * y) % 5) % (top + 1);
    };
    if (colourType == 3) {
        for (uint32_t i = 0; i <= top; ++i)
            png.palette.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                                   static_cast<uint8_t>(i * i)});
        for (uint32_t i = 0; i < std::min(top + 1, 5u); ++i)
            png.transparency.push_back(static_cast<uint8_t>(i * 60));
    }
    return png;
}

class PngFormats : public ::testing::TestWithParam<std::tuple<uint8_t, uint8_t>> {};

TEST_P(PngFormats, PlaceAsTheQ0OfTheirPixelsOverWhite)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    auto [colourType, depth] = GetParam();
    for (bool interlaced : {false, true}) {
        PngLayout png = pngOf(colourType, depth, interlaced);
        std::string what = "type " + std::to_string(colourType) + " depth " + std::to_string(depth) +
                           (interlaced ? " interlaced" : "");
        expectPlacedAsQ0(what, "PIC.png", makePng(png), expectedRgb(png), png.width, png.height);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTypeAndDepth, PngFormats,
                         ::testing::Values(std::tuple<uint8_t, uint8_t>{0, 1}, std::tuple<uint8_t, uint8_t>{0, 2},
                                           std::tuple<uint8_t, uint8_t>{0, 4}, std::tuple<uint8_t, uint8_t>{0, 8},
                                           std::tuple<uint8_t, uint8_t>{0, 16}, std::tuple<uint8_t, uint8_t>{2, 8},
                                           std::tuple<uint8_t, uint8_t>{2, 16}, std::tuple<uint8_t, uint8_t>{3, 1},
                                           std::tuple<uint8_t, uint8_t>{3, 2}, std::tuple<uint8_t, uint8_t>{3, 4},
                                           std::tuple<uint8_t, uint8_t>{3, 8}, std::tuple<uint8_t, uint8_t>{4, 8},
                                           std::tuple<uint8_t, uint8_t>{4, 16}, std::tuple<uint8_t, uint8_t>{6, 8},
                                           std::tuple<uint8_t, uint8_t>{6, 16}));


TEST(PngFiles, EveryCutAndEveryBadChecksumIsRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    const std::vector<std::string> messages = {" error: Abnormal end of ", " error: Can't decode PNG "};
    for (bool interlaced : {false, true}) {
        PngLayout layout = pngOf(3, 4, interlaced);
        layout.textChunk = true;
        const Bytes png = makePng(layout);
        ASSERT_EQ(convert({{"PIC.png", png}}, "PIC.png", {}).exitCode, 0);
        for (size_t size = 8; size < png.size(); ++size) {
            Outcome cut = convert({{"PIC.png", Bytes(png.begin(), png.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.png", {});
            ASSERT_TRUE(isRefusal(cut, messages, "PIC.png")) << size << " of " << png.size() << " bytes: " << cut.console;
        }
        for (const char* chunk : {"IHDR", "tEXt", "PLTE", "tRNS", "IDAT", "IEND"}) {
            Bytes damaged = png;
            damaged[pngCrcOffset(png, chunk)] ^= 0x01;
            Outcome refused = convert({{"PIC.png", damaged}}, "PIC.png", {});
            EXPECT_TRUE(isRefusal(refused, {" error: Can't decode PNG "}, "PIC.png")) << chunk << ": " << refused.console;
        }
    }
}

TEST(PngFiles, InterlacedPicturesBeyondTheMemoryAreRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    PngLayout layout = pngOf(2, 8, true);
    layout.width = 300;
    layout.height = 300;   // 360,000 bytes as RGBA
    const Bytes png = makePng(layout);
    Outcome scarce = convert({{"PIC.png", png}}, "PIC.png", {}, 300000);
    EXPECT_EQ(scarce.exitCode, 1);
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.png (1 MiB)\r\n"), std::string::npos)
        << scarce.console;
    // Streamed, the same picture needs a line only.
    layout.interlaced = false;
    EXPECT_EQ(convert({{"PIC.png", makePng(layout)}}, "PIC.png", {}, 300000).exitCode, 0);
}
} // namespace

} // namespace dithra::test
