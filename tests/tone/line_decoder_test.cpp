// One stored line to gray levels: each depth, the whole-byte decoding of 1-
// and 4-bit lines, the colour orders of BMP and Q0, and the positions that a
// line must leave alone.
#include "tone/gamma.h"
#include "tone/line_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace dithra::test {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t UNTOUCHED = 0xEE;

struct Decoder {
    SourceInfo source;
    GammaTable gamma;

    explicit Decoder(uint16_t bits, int16_t width)
    {
        source.bitsPerPixel = bits;
        source.srcWidth = width;
        for (int i = 0; i < 256; ++i)
            gamma[i] = static_cast<uint8_t>(i);
    }

    Bytes decode(Bytes raw, bool q0 = false, size_t grayBytes = 2048) const
    {
        raw.resize(6144, 0x5A);
        Bytes gray(grayBytes, UNTOUCHED);
        SourceInfo stored = source;
        if (q0)
            stored.layout = LineLayout::RED_FIRST;
        auto decoder = std::make_unique<LineDecoder>();
        buildLineDecoder(*decoder, stored, gamma);
        decodeLine(*decoder, raw.data(), gray.data());
        return gray;
    }
};

// The first count positions, then the one after them.
Bytes head(const Bytes& gray, size_t count)
{
    return Bytes(gray.begin(), gray.begin() + static_cast<ptrdiff_t>(count + 1));
}

} // namespace

TEST(LineDecoder, OneBitLinesDecodeInWholeBytes)
{
    Decoder d(1, 10);
    d.source.paletteGray[0] = 10;
    d.source.paletteGray[1] = 200;
    // 1011 0010, 1100 0001: the second byte's low six bits are filler.
    Bytes gray = d.decode({0xB2, 0xC1, 0xFF, 0xFF});
    EXPECT_EQ(head(gray, 16), (Bytes{200, 10, 200, 200, 10, 10, 200, 10,
                                     200, 200, 10, 10, 10, 10, 10, 200, UNTOUCHED}));
    for (size_t x = 16; x < gray.size(); ++x)
        ASSERT_EQ(gray[x], UNTOUCHED) << x;

    Decoder exact(1, 8);
    exact.source.paletteGray[1] = 200;
    EXPECT_EQ(head(exact.decode({0x81, 0xFF}), 8), (Bytes{200, 0, 0, 0, 0, 0, 0, 200, UNTOUCHED}));
}

TEST(LineDecoder, FourBitLinesDecodeInWholeBytes)
{
    Decoder d(4, 5);
    for (int i = 0; i < 16; ++i)
        d.source.paletteGray[i] = static_cast<uint8_t>(16 * i + 1);
    // Position 4 is the high half of the third byte; 5 its filler half.
    Bytes gray = d.decode({0x12, 0x34, 0x5F, 0x67});
    EXPECT_EQ(head(gray, 6), (Bytes{17, 33, 49, 65, 81, 241, UNTOUCHED}));

    Decoder even(4, 4);
    for (int i = 0; i < 16; ++i)
        even.source.paletteGray[i] = static_cast<uint8_t>(16 * i + 1);
    EXPECT_EQ(head(even.decode({0x12, 0x34, 0x5F}), 4), (Bytes{17, 33, 49, 65, UNTOUCHED}));
}

TEST(LineDecoder, EightBitLinesWriteExactlyTheWidth)
{
    Decoder d(8, 3);
    d.source.paletteGray[2] = 77;
    d.source.paletteGray[0] = 5;
    d.source.paletteGray[255] = 250;
    d.source.paletteGray[7] = 99;
    EXPECT_EQ(head(d.decode({2, 0, 255, 7}), 3), (Bytes{77, 5, 250, UNTOUCHED}));
}

TEST(LineDecoder, TwentyFourBitPixelsAreBlueGreenRed)
{
    Decoder d(24, 5);
    d.source.paletteGray[0] = 123;  // not consulted
    Bytes raw = {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255, 1, 1, 1};
    EXPECT_EQ(head(d.decode(raw), 5), (Bytes{31, 63, 159, 255, 1, UNTOUCHED}));
}

TEST(LineDecoder, Q0PixelsAreRedGreenBlueWhateverTheDepthSays)
{
    for (uint16_t bits : {uint16_t{1}, uint16_t{8}, uint16_t{24}}) {
        Decoder d(bits, 3);
        d.source.paletteGray[255] = 9;
        Bytes raw = {255, 0, 0, 0, 0, 255, 0, 255, 0};
        EXPECT_EQ(head(d.decode(raw, true), 3), (Bytes{63, 31, 159, UNTOUCHED})) << bits << " bits";
    }
}

TEST(LineDecoder, GammaTableComesLast)
{
    // A table that no identity can imitate.
    auto inverted = [](Decoder& d) {
        for (int i = 0; i < 256; ++i)
            d.gamma[i] = static_cast<uint8_t>(255 - i);
    };
    Decoder one(1, 2);
    one.source.paletteGray[1] = 200;
    inverted(one);
    EXPECT_EQ(head(one.decode({0x80}), 8), (Bytes{55, 255, 255, 255, 255, 255, 255, 255, UNTOUCHED}));

    Decoder eight(8, 2);
    eight.source.paletteGray[3] = 64;
    inverted(eight);
    EXPECT_EQ(head(eight.decode({3, 0}), 2), (Bytes{191, 255, UNTOUCHED}));

    Decoder colour(24, 1);
    inverted(colour);
    EXPECT_EQ(head(colour.decode({255, 0, 0}), 1), (Bytes{224, UNTOUCHED}));
    EXPECT_EQ(head(colour.decode({0, 0, 255}, true), 1), (Bytes{224, UNTOUCHED}));
}

TEST(LineDecoder, WidestLinesStayInsideTheGrayLine)
{
    // Exactly 2,048 gray bytes: the sanitizer sees any write beyond them.
    for (uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
        for (int16_t width : {int16_t{2047}, int16_t{2048}}) {
            Decoder d(bits, width);
            d.source.paletteGray[0] = 1;
            d.source.paletteGray[1] = 1;
            Bytes raw(6144, 0);
            Bytes gray = d.decode(raw, false, 2048);
            // 1 and 4 bits decode whole bytes, up to position 2,047 either way.
            size_t written = bits >= 8 ? static_cast<size_t>(width) : 2048;
            for (size_t x = 0; x < written; ++x)
                ASSERT_EQ(gray[x], bits == 24 ? 0 : 1) << bits << " bits, width " << width << ", x " << x;
        }
    }
}

// Decoding only the pixels a placement reads: exactly the listed positions
// of grayLine are written, each with the level a whole-line decode gives
// it; every other position keeps what it held.
namespace {

// What a position not listed holds before and after.
constexpr uint8_t UNLISTED = 0xAA;

struct ColumnsCase {
    const char* name;
    uint16_t bits;        // 0 for Q0
    int16_t width;
    std::vector<uint8_t> raw;
    std::vector<uint16_t> sourceXMap;               // output position -> pixel
    std::vector<std::pair<unsigned, int>> written;  // position, level
    double gamma = 1.0;
};

void PrintTo(const ColumnsCase& c, std::ostream* out) { *out << c.name; }

class DecodeColumns : public ::testing::TestWithParam<ColumnsCase> {};

TEST_P(DecodeColumns, WritesTheListedPixelsOnly)
{
    const ColumnsCase& c = GetParam();
    SourceInfo source;
    source.layout = c.bits == 0 ? LineLayout::RED_FIRST : (c.bits == 24 ? LineLayout::BLUE_FIRST : LineLayout::PALETTE);
    source.srcWidth = c.width;
    source.bitsPerPixel = c.bits;
    for (unsigned i = 0; i < 256; ++i)  // palette index i is gray 17 i (4 bits) or i
        source.paletteGray[i] = static_cast<uint8_t>(c.bits == 4 ? 17 * (i & 15) : (c.bits == 1 ? 255 * (i & 1) : i));
    GammaTable gamma = {};
    buildGammaTable(gamma, c.gamma);
    auto decoder = std::make_unique<LineDecoder>();
    buildLineDecoder(*decoder, source, gamma);
    restrictColumns(*decoder, c.sourceXMap.data(), static_cast<unsigned>(c.sourceXMap.size()));

    std::vector<uint8_t> raw = c.raw;
    raw.resize(64, 0);
    std::vector<int> expected(32, UNLISTED);
    for (auto [position, level] : c.written)
        expected[position] = level;
    std::vector<uint8_t> gray(32, UNLISTED);
    decodeLine(*decoder, raw.data(), gray.data());
    for (unsigned x = 0; x < gray.size(); ++x)
        EXPECT_EQ(gray[x], expected[x]) << "position " << x;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeColumns,
    ::testing::Values(
        // Blue 255 alone is 31, green 255 alone 159, red 255 alone 63, all three 1 give 1.
        ColumnsCase{"Bmp24EveryOtherPixel", 24, 4,
                    {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 1, 1},
                    {0, 0, 2, 3}, {{0, 31}, {2, 63}, {3, 1}}},
        // Q0 stores red first: (255, 0, 0) is red, 63.
        ColumnsCase{"Q0RedFirst", 0, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255},
                    {0, 2, 2}, {{0, 63}, {2, 31}}},
        // 1 bit, leftmost pixel in the top bit; pixel 8 is bit 7 of byte 1.
        ColumnsCase{"OneBitAcrossBytes", 1, 10, {0b10100000, 0b01000000},
                    {0, 2, 3, 8, 9}, {{0, 255}, {2, 255}, {3, 0}, {8, 0}, {9, 255}}},
        // 4 bits, left pixel in the high half: pixels 1 and 4 are indices 2 and 5.
        ColumnsCase{"FourBitHalves", 4, 5, {0x12, 0x34, 0x50}, {1, 4}, {{1, 34}, {4, 85}}},
        // Gamma 2: entry 64 is 128, entry 128 is 181, entry 1 is 16.
        ColumnsCase{"EightBitThroughGamma", 8, 4, {64, 7, 128, 1}, {0, 2, 3},
                    {{0, 128}, {2, 181}, {3, 16}}, 2.0},
        // Every pixel listed: the whole-byte decode, filler bits included
        // (a 1-bit line of width 10 writes positions 0 to 15).
        ColumnsCase{"AllColumnsDecodeWholeBytes", 1, 10, {0xFF, 0b01111111},
                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                    {{0, 255}, {1, 255}, {2, 255}, {3, 255}, {4, 255}, {5, 255}, {6, 255}, {7, 255},
                     {8, 0}, {9, 255}, {10, 255}, {11, 255}, {12, 255}, {13, 255}, {14, 255}, {15, 255}}}),
    [](const ::testing::TestParamInfo<ColumnsCase>& param) { return param.param.name; });

} // namespace

} // namespace dithra::test
