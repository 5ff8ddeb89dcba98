// Decoding only the pixels a placement reads: exactly the listed positions
// of grayLine are written, each with the level a whole-line decode gives
// it; every other position keeps what it held.
#include "tone/gamma.h"
#include "tone/line_decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace dithra {
namespace {

constexpr uint8_t UNTOUCHED = 0xAA;

struct ColumnsCase {
    const char* name;
    uint16_t bits;        // 0 for Q0
    int16_t width;
    std::vector<uint8_t> raw;
    std::vector<uint16_t> sourceXMap;               // output position -> pixel
    std::vector<std::pair<unsigned, int>> written;  // position, level
    double gamma = 1.0;
};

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
    std::vector<int> expected(32, UNTOUCHED);
    for (auto [position, level] : c.written)
        expected[position] = level;
    std::vector<uint8_t> gray(32, UNTOUCHED);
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
} // namespace dithra
