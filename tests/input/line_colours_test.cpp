// Lines of one colour, at every depth a reader delivers: the first pixel
// repeated, or any one pixel different, wherever it stands (the first
// byte, a whole byte in the middle, the bits of a last, partial byte).
#include "input/line_colours.h"

#include <gtest/gtest.h>

#include <vector>

namespace dithra::test {

namespace {

// Pixel x of a line set to value, at the depth.
void setPixel(std::vector<uint8_t>& line, unsigned bits, uint32_t x, unsigned value)
{
    if (bits >= 8) {
        const size_t step = bits / 8;
        for (size_t b = 0; b < step; ++b)
            line[x * step + b] = static_cast<uint8_t>(value + b);
        return;
    }
    const unsigned perByte = 8 / bits;
    const unsigned shift = 8 - bits * (x % perByte + 1);
    const unsigned mask = ((1u << bits) - 1) << shift;
    uint8_t& byte = line[x / perByte];
    byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

TEST(LineColours, ALineIsOfOneColourOnlyWhenEveryPixelIsTheFirst)
{
    for (unsigned bits : {1u, 4u, 8u, 24u, 32u}) {
        const unsigned top = bits >= 8 ? 200 : (1u << bits) - 1;
        for (uint32_t width : {1u, 2u, 7u, 8u, 9u, 17u, 64u, 67u}) {
            for (unsigned value : {0u, top}) {
                std::vector<uint8_t> line((size_t{width} * bits + 7) / 8 + 1, 0);
                for (uint32_t x = 0; x < width; ++x)
                    setPixel(line, bits, x, value);
                // What stands beyond the last pixel does not count.
                line.back() = static_cast<uint8_t>(line.back() ^ (bits >= 8 ? 0x00 : 0x01));
                EXPECT_TRUE(lineOfOneColour(line.data(), bits, width)) << bits << " bits, " << width;
                for (uint32_t odd : {0u, width / 2, width - 1}) {
                    if (width == 1)
                        continue;
                    std::vector<uint8_t> other = line;
                    setPixel(other, bits, odd, value == 0 ? 1 : top - 1);
                    EXPECT_FALSE(lineOfOneColour(other.data(), bits, width))
                        << bits << " bits, " << width << " wide, pixel " << odd;
                }
            }
        }
    }
}

} // namespace

} // namespace dithra::test
