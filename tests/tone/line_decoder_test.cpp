// One stored line to gray levels: each depth, the whole-byte decoding of 1-
// and 4-bit lines, the colour orders of BMP and Q0, and the positions that a
// line must leave alone.
#include "tone/line_decoder.h"

#include <gtest/gtest.h>

#include <memory>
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

} // namespace dithra::test
