// The 16 x 8 test picture with nothing symmetric in it, in every depth a
// BMP stores, and the PCX rows it gives by hand: at its own size, turned
// either way, negated and centred in a wide frame. A mirror, a wrong turn,
// a swapped colour or a lost line shows in the bytes.
#pragma once

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

// The test picture, 16 x 8, top row first; a set bit is a dark pixel:
//   X..............X   8001
//   XX..............   C000
//   XXX.............   E000
//   XXXX............   F000
//   XXXXXXXX........   FF00
//   ........XXXXXXXX   00FF
//   ..............XX   0003
//   XXXXXXXXXXXXXXXX   FFFF
// Nothing in it is symmetric, so a mirror or a wrong turn shows.
inline const uint16_t TEST_PICTURE[8] = {0x8001, 0xC000, 0xE000, 0xF000, 0xFF00, 0x00FF, 0x0003, 0xFFFF};

inline bool darkInTestPicture(int x, int y)
{
    return (TEST_PICTURE[y] >> (15 - x)) & 1;
}

// At its own size (-o) or trimmed to it, two bytes per row.
inline const std::vector<Bytes> UPRIGHT = {
    {0x80, 0x01}, {0xC1, 0xC0, 0x00}, {0xC1, 0xE0, 0x00}, {0xC1, 0xF0, 0x00},
    {0xC1, 0xFF, 0x00}, {0x00, 0xC1, 0xFF}, {0x00, 0x03}, {0xC2, 0xFF},
};

// Turned counter-clockwise (-l): 8 wide, 16 high; row r is picture column
// 15 - r read from the top, one byte per row.
inline const std::vector<Bytes> TURNED_LEFT = {
    {0x87}, {0x07}, {0x05}, {0x05}, {0x05}, {0x05}, {0x05}, {0x05},
    {0x09}, {0x09}, {0x09}, {0x09}, {0x19}, {0x39}, {0x79}, {0xC1, 0xF9},
};

// Turned clockwise (-r): row r is picture column r read from the bottom.
inline const std::vector<Bytes> TURNED_RIGHT = {
    {0x9F}, {0x9E}, {0x9C}, {0x98}, {0x90}, {0x90}, {0x90}, {0x90},
    {0xA0}, {0xA0}, {0xA0}, {0xA0}, {0xA0}, {0xA0}, {0xC1, 0xE0}, {0xC1, 0xE1},
};

// Negated (-n) at its own size.
inline const std::vector<Bytes> NEGATED = {
    {0x7F, 0xC1, 0xFE}, {0x3F, 0xC1, 0xFF}, {0x1F, 0xC1, 0xFF}, {0x0F, 0xC1, 0xFF},
    {0x00, 0xC1, 0xFF}, {0xC1, 0xFF, 0x00}, {0xC1, 0xFF, 0xC1, 0xFC}, {0xC2, 0x00},
};

// In a 640 x 8 frame at offset 312 (bytes 39 and 40), 39 or 40 white bytes
// on either side: E7 00 is a run of 39, E8 00 of 40.
inline const std::vector<Bytes> CENTRED = {
    {0xE7, 0x00, 0x80, 0x01, 0xE7, 0x00}, {0xE7, 0x00, 0xC1, 0xC0, 0xE8, 0x00},
    {0xE7, 0x00, 0xC1, 0xE0, 0xE8, 0x00}, {0xE7, 0x00, 0xC1, 0xF0, 0xE8, 0x00},
    {0xE7, 0x00, 0xC1, 0xFF, 0xE8, 0x00}, {0xE8, 0x00, 0xC1, 0xFF, 0xE7, 0x00},
    {0xE8, 0x00, 0x03, 0xE7, 0x00},       {0xE7, 0x00, 0xC2, 0xFF, 0xE7, 0x00},
};

// The picture in each depth, dark and light pixels just either side of the
// threshold or through a colour palette.
inline BmpLayout pictureIn(uint16_t bits, bool prefix)
{
    BmpLayout layout;
    layout.bits = bits;
    layout.width = 16;
    layout.height = 8;
    layout.prefix = prefix;
    switch (bits) {
    case 1:
        // Entry 0 green (gray 159), entry 1 magenta (gray 95).
        layout.palette = {{0, 255, 0}, {255, 0, 255}};
        layout.pixel = [](int x, int y) { return uint8_t(darkInTestPicture(x, y) ? 1 : 0); };
        break;
    case 4:
        // Entry 3 gray 127, entry 12 gray 128; the others unused.
        layout.palette.assign(16, Rgb{0, 0, 0});
        layout.palette[3] = {127, 127, 127};
        layout.palette[12] = {128, 128, 128};
        layout.pixel = [](int x, int y) { return uint8_t(darkInTestPicture(x, y) ? 3 : 12); };
        break;
    case 8:
        // The palette of the 256 grays.
        layout.pixel = [](int x, int y) { return uint8_t(darkInTestPicture(x, y) ? 127 : 128); };
        break;
    default:
        // Blue-ish gray 106 and orange gray 138: swapping red and blue
        // would swap dark and light.
        layout.rgb = [](int x, int y) { return darkInTestPicture(x, y) ? Rgb{0, 120, 255} : Rgb{255, 120, 0}; };
        break;
    }
    return layout;
}

// A conversion of bmp as PIC.bmp, and the PIC.pcx it wrote (empty: none).
struct PictureRun {
    RunResult result;
    Bytes file;
};

inline PictureRun convertPicture(const Bytes& bmp, std::vector<std::string> params)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = bmp;
    params.insert(params.begin(), "PIC");
    PictureRun c;
    c.result = runWith(platform, params);
    if (platform.files.count("PIC.pcx"))
        c.file = platform.files["PIC.pcx"];
    return c;
}

// Decoded, the file has as many rows as encodedRows, each exactly the
// frame's bytes.
inline void expectRowWidths(const Bytes& file, const std::vector<Bytes>& encodedRows, unsigned width)
{
    std::vector<Bytes> rows = decodePcxRows(file);
    ASSERT_EQ(rows.size(), encodedRows.size());
    for (const Bytes& row : rows)
        EXPECT_EQ(row.size(), (width + 7) / 8);
}

// A placement of the picture: its options, the frame and the rows.
struct PictureCase {
    std::string name;
    std::vector<std::string> params;
    unsigned width, height;
    std::vector<Bytes> rows;
};

} // namespace dithra::test
