// The information headers of every size that writers use, and the masks
// that follow a 40-byte header.
#include "input/bmp_info.h"

#include <gtest/gtest.h>

#include <vector>

namespace dithra::test {

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low count bytes of value, lowest byte first, whatever the byte order of the host.
// Higher bytes are dropped: 40000 (0x9C40) with count 2 is stored as 40 9C. Nothing is grown here,
// so bytes must already reach offset + count.
void put(Bytes& bytes, size_t offset, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A header of the given size with width, height and depth filled in.
Bytes infoHeader(uint32_t size, uint32_t width, uint32_t height, uint16_t bits,
                 uint32_t compression = 0)
{
    Bytes bytes(size, 0);
    put(bytes, 0, size, 4);
    // The short header has two-byte sides, which puts the depth at 10 instead of 14. The early
    // return also keeps the four-byte writes below from running past the end of so small a vector;
    // compression is ignored for it.
    if (size == BMP_CORE_HEADER_BYTES) {
        put(bytes, 4, width, 2);
        put(bytes, 6, height, 2);
        put(bytes, 8, 1, 2);
        put(bytes, 10, bits, 2);
        return bytes;
    }
    put(bytes, 4, width, 4);
    put(bytes, 8, height, 4);
    put(bytes, 12, 1, 2);
    put(bytes, 14, bits, 2);
    put(bytes, 16, compression, 4);
    return bytes;
}

BmpInfo parsed(const Bytes& header)
{
    BmpInfo info;
    parseInfoHeader(header.data(), static_cast<uint32_t>(header.size()), info);
    return info;
}

TEST(BmpInfo, KnownSizesAreTheOnesWritersUse)
{
    for (uint32_t size : {12u, 40u, 52u, 56u, 108u, 124u})
        EXPECT_TRUE(knownInfoHeader(size)) << size;
    // 0x10028 has 40 in its low 16 bits, so it is refused only if the whole 32-bit size is
    // compared.
    for (uint32_t size : {0u, 16u, 64u, 41u, 125u, 0x10028u})
        EXPECT_FALSE(knownInfoHeader(size)) << size;
}

TEST(BmpInfo, CoreHeaderHasSixteenBitSidesAndThreeBytePalettes)
{
    // 40000 is above 32767: read as a signed 16-bit side it would come out as -25536.
    BmpInfo info = parsed(infoHeader(12, 40000, 300, 8));
    EXPECT_EQ(info.width, 40000);
    EXPECT_EQ(info.height, 300);
    EXPECT_FALSE(info.topDown);
    EXPECT_EQ(info.bitsPerPixel, 8);
    EXPECT_EQ(info.compression, 0u);
    EXPECT_EQ(info.paletteEntryBytes, 3u);
}

TEST(BmpInfo, SidesAndTopDownByHeaderSize)
{
    struct Case {
        uint32_t size;
        uint32_t width;
        uint32_t height;
        int64_t expectedWidth;
        int64_t expectedHeight;
        bool topDown;
    };
    // A negative height comes back as its magnitude with topDown set: -50 is stored as 0xFFFFFFCE
    // and gives 50 and true. Sides such as 0x10010 catch a reader that takes only 16 bits, which
    // would see 16.
    const Case cases[] = {
        // Every header but the 12-byte one: all 32 bits, signed.
        {40, 100, 50, 100, 50, false},
        {40, 100, static_cast<uint32_t>(-50), 100, 50, true},
        {40, 0x10010, 0x20008, 0x10010, 0x20008, false},
        {40, 65600, 50, 65600, 50, false},
        {40, 40000, static_cast<uint32_t>(-100), 40000, 100, true},
        {108, 4000, 3000, 4000, 3000, false},
        {124, 70000, static_cast<uint32_t>(-3000), 70000, 3000, true},
        {56, 0x10010, 2, 0x10010, 2, false},
    };
    for (const Case& c : cases) {
        BmpInfo info = parsed(infoHeader(c.size, c.width, c.height, 24));
        EXPECT_EQ(info.width, c.expectedWidth) << c.size << " " << c.width;
        EXPECT_EQ(info.height, c.expectedHeight) << c.size << " " << c.height;
        EXPECT_EQ(info.topDown, c.topDown) << c.size << " " << c.height;
        EXPECT_EQ(info.paletteEntryBytes, 4u);
    }
}

TEST(BmpInfo, MasksInTheHeaderOrAfterIt)
{
    Bytes v5 = infoHeader(124, 8, 8, 32, BMP_BIT_FIELDS);
    put(v5, 32, 16, 4);   // colours used
    put(v5, 40, 0x00FF0000, 4);
    put(v5, 44, 0x0000FF00, 4);
    put(v5, 48, 0x000000FF, 4);
    put(v5, 52, 0xFF000000, 4);
    BmpInfo info = parsed(v5);
    EXPECT_EQ(info.redMask, 0x00FF0000u);
    EXPECT_EQ(info.greenMask, 0x0000FF00u);
    EXPECT_EQ(info.blueMask, 0x000000FFu);
    EXPECT_EQ(info.alphaMask, 0xFF000000u);
    EXPECT_EQ(info.coloursUsed, 16u);
    EXPECT_EQ(trailingMaskBytes(info), 0u);

    // 52 bytes end with the blue mask at 48, so there is no room for an alpha mask and it has to
    // come out as 0.
    Bytes v2 = infoHeader(52, 8, 8, 16, BMP_BIT_FIELDS);
    put(v2, 52 - 4, 0x1F, 4);
    EXPECT_EQ(parsed(v2).blueMask, 0x1Fu);
    EXPECT_EQ(parsed(v2).alphaMask, 0u);

    // A 40-byte header has no room for masks, so they follow it: three of four bytes make 12, a
    // fourth for alpha makes 16.
    BmpInfo plain = parsed(infoHeader(40, 8, 8, 16, BMP_BIT_FIELDS));
    EXPECT_EQ(trailingMaskBytes(plain), 12u);
    EXPECT_EQ(trailingMaskBytes(parsed(infoHeader(40, 8, 8, 32, BMP_ALPHA_BIT_FIELDS))), 16u);
    EXPECT_EQ(trailingMaskBytes(parsed(infoHeader(40, 8, 8, 8, BMP_RLE8))), 0u);

    // Each mask is four bytes, lowest first: 00 F8 00 00 is 0xF800. The length of 12 covers red,
    // green and blue only, so alpha stays 0.
    const Bytes masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0};
    parseTrailingMasks(masks.data(), 12, plain);
    EXPECT_EQ(plain.redMask, 0xF800u);
    EXPECT_EQ(plain.greenMask, 0x07E0u);
    EXPECT_EQ(plain.blueMask, 0x001Fu);
    EXPECT_EQ(plain.alphaMask, 0u);
}

TEST(BmpInfo, NegativeCompressionIsMarked)
{
    // All bits set is -1 as a signed 32-bit value.
    BmpInfo info = parsed(infoHeader(40, 8, 8, 8, 0xFFFFFFFF));
    EXPECT_TRUE(info.compressionNegative);
    EXPECT_FALSE(parsed(infoHeader(40, 8, 8, 8, BMP_RLE4)).compressionNegative);
}

} // namespace

} // namespace dithra::test
