// Whole conversions in-process: small pictures of each bit depth, turned,
// cropped, trimmed, negated and banded, compared byte for byte with PCX
// files written out by hand.
#include "support/fixtures.h"
#include "support/pcx_expect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {
namespace {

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
const uint16_t PICTURE[8] = {0x8001, 0xC000, 0xE000, 0xF000, 0xFF00, 0x00FF, 0x0003, 0xFFFF};

bool dark(int x, int y)
{
    return (PICTURE[y] >> (15 - x)) & 1;
}

// At its own size (-o) or trimmed to it, two bytes per row.
const std::vector<Bytes> UPRIGHT = {
    {0x80, 0x01}, {0xC1, 0xC0, 0x00}, {0xC1, 0xE0, 0x00}, {0xC1, 0xF0, 0x00},
    {0xC1, 0xFF, 0x00}, {0x00, 0xC1, 0xFF}, {0x00, 0x03}, {0xC2, 0xFF},
};

// Turned counter-clockwise (-l): 8 wide, 16 high; row r is picture column
// 15 - r read from the top, one byte per row.
const std::vector<Bytes> TURNED_LEFT = {
    {0x87}, {0x07}, {0x05}, {0x05}, {0x05}, {0x05}, {0x05}, {0x05},
    {0x09}, {0x09}, {0x09}, {0x09}, {0x19}, {0x39}, {0x79}, {0xC1, 0xF9},
};

// Turned clockwise (-r): row r is picture column r read from the bottom.
const std::vector<Bytes> TURNED_RIGHT = {
    {0x9F}, {0x9E}, {0x9C}, {0x98}, {0x90}, {0x90}, {0x90}, {0x90},
    {0xA0}, {0xA0}, {0xA0}, {0xA0}, {0xA0}, {0xA0}, {0xC1, 0xE0}, {0xC1, 0xE1},
};

// Negated (-n) at its own size.
const std::vector<Bytes> NEGATED = {
    {0x7F, 0xC1, 0xFE}, {0x3F, 0xC1, 0xFF}, {0x1F, 0xC1, 0xFF}, {0x0F, 0xC1, 0xFF},
    {0x00, 0xC1, 0xFF}, {0xC1, 0xFF, 0x00}, {0xC1, 0xFF, 0xC1, 0xFC}, {0xC2, 0x00},
};

// In a 640 x 8 frame at offset 312 (bytes 39 and 40), 39 or 40 white bytes
// on either side: E7 00 is a run of 39, E8 00 of 40.
const std::vector<Bytes> CENTRED = {
    {0xE7, 0x00, 0x80, 0x01, 0xE7, 0x00}, {0xE7, 0x00, 0xC1, 0xC0, 0xE8, 0x00},
    {0xE7, 0x00, 0xC1, 0xE0, 0xE8, 0x00}, {0xE7, 0x00, 0xC1, 0xF0, 0xE8, 0x00},
    {0xE7, 0x00, 0xC1, 0xFF, 0xE8, 0x00}, {0xE8, 0x00, 0xC1, 0xFF, 0xE7, 0x00},
    {0xE8, 0x00, 0x03, 0xE7, 0x00},       {0xE7, 0x00, 0xC2, 0xFF, 0xE7, 0x00},
};

// The picture in each depth, dark and light pixels just either side of the
// threshold or through a colour palette.
BmpLayout pictureIn(uint16_t bits, bool prefix)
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
        layout.pixel = [](int x, int y) { return uint8_t(dark(x, y) ? 1 : 0); };
        break;
    case 4:
        // Entry 3 gray 127, entry 12 gray 128; the others unused.
        layout.palette.assign(16, Rgb{0, 0, 0});
        layout.palette[3] = {127, 127, 127};
        layout.palette[12] = {128, 128, 128};
        layout.pixel = [](int x, int y) { return uint8_t(dark(x, y) ? 3 : 12); };
        break;
    case 8:
        // The palette of the 256 grays.
        layout.pixel = [](int x, int y) { return uint8_t(dark(x, y) ? 127 : 128); };
        break;
    default:
        // Blue-ish gray 106 and orange gray 138: swapping red and blue
        // would swap dark and light.
        layout.rgb = [](int x, int y) { return dark(x, y) ? Rgb{0, 120, 255} : Rgb{255, 120, 0}; };
        break;
    }
    return layout;
}

struct Conversion {
    RunResult result;
    Bytes file;
};

Conversion convert(const Bytes& bmp, std::vector<std::string> params)
{
    MemoryPlatform platform;
    platform.files["PIC.bmp"] = bmp;
    params.insert(params.begin(), "PIC");
    Conversion c;
    c.result = runWith(platform, params);
    if (platform.files.count("PIC.pcx"))
        c.file = platform.files["PIC.pcx"];
    return c;
}

void expectRows(const Bytes& file, const std::vector<Bytes>& encodedRows, unsigned width)
{
    // Decoded, each row is exactly the frame's bytes.
    std::vector<Bytes> rows = decodePcxRows(file);
    ASSERT_EQ(rows.size(), encodedRows.size());
    for (const Bytes& row : rows)
        EXPECT_EQ(row.size(), (width + 7) / 8);
}

TEST(Conversion, EveryDepthWithAndWithoutPrefix)
{
    const Bytes expected = expectedPcxFile(expectedPcxHeader(16, 8), UPRIGHT);
    for (uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
        for (bool prefix : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + " bits" + (prefix ? " behind the prefix" : ""));
            Conversion c = convert(makeBmp(pictureIn(bits, prefix)), {"-o", "-b"});
            EXPECT_EQ(c.result.exitCode, 0) << c.result.console;
            EXPECT_EQ(c.file, expected);
            expectRows(c.file, UPRIGHT, 16);
        }
    }
}

TEST(Conversion, ConsoleOfASmallConversion)
{
    Conversion c = convert(makeBmp(pictureIn(8, false)), {"-o", "-b"});
    EXPECT_EQ(c.result.console,
              bannerLine() + " Convert: PIC.bmp -> PIC.pcx\r\n Mapping .\r\n Coding .\r\n");
}

struct Case {
    std::string name;
    std::vector<std::string> params;
    unsigned width, height;
    std::vector<Bytes> rows;
};

TEST(Conversion, TurnedCroppedTrimmedNegated)
{
    const std::vector<Case> cases = {
        {"own size", {"-o", "-b"}, 16, 8, UPRIGHT},
        {"left", {"-o", "-b", "-l"}, 8, 16, TURNED_LEFT},
        {"right", {"-o", "-b", "-r"}, 8, 16, TURNED_RIGHT},
        {"negated", {"-o", "-b", "-n"}, 16, 8, NEGATED},
        // Square output pixels and an 8-row frame leave the picture its
        // size: 16 x 8 at offset 312, or the frame trimmed to it.
        {"centred", {"-p1", "-y8", "-b"}, 640, 8, CENTRED},
        {"trimmed", {"-p1", "-y8", "-b", "-t"}, 16, 8, UPRIGHT},
        // -o picks pixels even when -q asks for area averaging.
        {"-q with -o", {"-o", "-b", "-q"}, 16, 8, UPRIGHT},
        {"-q with -o, left", {"-o", "-b", "-q", "-l"}, 8, 16, TURNED_LEFT},
    };
    for (uint16_t bits : {uint16_t{8}, uint16_t{24}}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name + ", " + std::to_string(bits) + " bits");
            Conversion c = convert(makeBmp(pictureIn(bits, false)), k.params);
            EXPECT_EQ(c.result.exitCode, 0) << c.result.console;
            EXPECT_EQ(c.file, expectedPcxFile(expectedPcxHeader(k.width, k.height), k.rows));
            expectRows(c.file, k.rows, k.width);
        }
    }
}

TEST(Conversion, Q0PictureComesOutTheSameWayUp)
{
    // Top line first and red, green, blue: the same picture in the same
    // colours gives the same files as the BMP, upright and turned.
    MemoryPlatform platform;
    platform.files["PIC.Q0"] = makeQ0(16, 8, [](int x, int y) {
        return dark(x, y) ? Rgb{0, 120, 255} : Rgb{255, 120, 0};
    });
    const std::string fal = "any first line\r\n16 8\r\n";
    platform.files["PIC.fal"] = Bytes(fal.begin(), fal.end());
    const std::vector<Case> cases = {
        {"own size", {"-o", "-b"}, 16, 8, UPRIGHT},
        {"left", {"-o", "-b", "-l"}, 8, 16, TURNED_LEFT},
        {"right", {"-o", "-b", "-r"}, 8, 16, TURNED_RIGHT},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> params = k.params;
        params.insert(params.begin(), "PIC.Q0");
        RunResult result = runWith(platform, params);
        EXPECT_EQ(result.exitCode, 0) << result.console;
        EXPECT_EQ(platform.files["PIC.pcx"], expectedPcxFile(expectedPcxHeader(k.width, k.height), k.rows));
    }
}

TEST(Conversion, EnlargedDiagonalRepeatsByTruncatedPositions)
{
    // An 8 x 8 diagonal (pixel x of row x dark) doubled to 16 x 16 with
    // square pixels. Output position i comes from source position 7i / 15,
    // truncated: columns 0-2 from column 0, then pairs, column 15 alone
    // from column 7. Across the lines the same holds in file order, so a
    // BMP (bottom line first) repeats its bottom row three times and a Q0
    // its top row.
    const std::vector<Bytes> diagonal = {
        {0xC1, 0xE0, 0x00}, {0x18, 0x00}, {0x06, 0x00}, {0x01, 0x80},
        {0x00, 0x60},       {0x00, 0x18}, {0x00, 0x06}, {0x00, 0x01},
    };
    const std::vector<int> bmpRows = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 7};
    const std::vector<int> q0Rows = {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7};
    auto rowsOf = [&diagonal](const std::vector<int>& pictureRows) {
        std::vector<Bytes> rows;
        for (int p : pictureRows)
            rows.push_back(diagonal[static_cast<size_t>(p)]);
        return rows;
    };

    MemoryPlatform platform;
    platform.files["D.bmp"] = makeGrayBmp(8, 8, [](int x, int y) { return uint8_t(x == y ? 0 : 255); });
    platform.files["D.Q0"] = makeQ0(8, 8, [](int x, int y) { return x == y ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; });
    const std::string fal = "\r\n8\r\n8\r\n";
    platform.files["D.fal"] = Bytes(fal.begin(), fal.end());
    const Bytes header = expectedPcxHeader(16, 16);

    RunResult bmp = runWith(platform, {"D", "-p1", "-x16", "-y16", "-t", "-b"});
    EXPECT_EQ(bmp.exitCode, 0) << bmp.console;
    EXPECT_EQ(platform.files["D.pcx"], expectedPcxFile(header, rowsOf(bmpRows)));

    RunResult q0 = runWith(platform, {"D.Q0", "-p1", "-x16", "-y16", "-t", "-b"});
    EXPECT_EQ(q0.exitCode, 0) << q0.console;
    EXPECT_EQ(platform.files["D.pcx"], expectedPcxFile(header, rowsOf(q0Rows)));
}

TEST(Conversion, OriginalSizeOfALargeSourceKeepsItsBottomLeft)
{
    // 700 x 500: -o keeps the first 640 pixels of the first 480 stored
    // lines, the bottom-left of the picture. Black only in the parts that
    // fall away: the top 20 rows and the right 60 columns.
    Bytes bmp = makeGrayBmp(700, 500, [](int x, int y) { return uint8_t(x >= 640 || y < 20 ? 0 : 255); });
    Conversion c = convert(bmp, {"-o", "-b"});
    ASSERT_EQ(c.result.exitCode, 0) << c.result.console;
    std::vector<Bytes> white(480, Bytes{0xFF, 0x00, 0xD1, 0x00});
    EXPECT_EQ(c.file, expectedPcxFile(expectedPcxHeader(640, 480), white));
}

TEST(Conversion, BandedHeader)
{
    // 8 x 130, black rows 0, 63, 64 and 129: band 0 (rows 0-63) encodes to
    // 62 + 2 + 2 = 66 bytes, band 1 to 63 + 2 = 65; rows 128-129 have no entry.
    Bytes bmp = makeGrayBmp(8, 130, [](int, int y) {
        return uint8_t(y == 0 || y == 63 || y == 64 || y == 129 ? 0 : 255);
    });
    std::vector<Bytes> rows;
    for (int y = 0; y < 130; ++y)
        rows.push_back(y == 0 || y == 63 || y == 64 || y == 129 ? Bytes{0xC1, 0xFF} : Bytes{0x00});
    Conversion banded = convert(bmp, {"-o", "-b", "-i"});
    EXPECT_EQ(banded.result.exitCode, 0) << banded.result.console;
    EXPECT_EQ(banded.file, expectedPcxFile(expectedPcxHeader(8, 130, true, {66, 65}), rows));
    EXPECT_EQ(banded.file.size(), 128u + 66 + 65 + 1 + 2);

    Conversion plain = convert(bmp, {"-o", "-b"});
    EXPECT_EQ(plain.file, expectedPcxFile(expectedPcxHeader(8, 130), rows));

    // A small picture still carries the signature, with an empty table.
    Conversion small = convert(makeBmp(pictureIn(8, false)), {"-o", "-b", "-i"});
    EXPECT_EQ(small.file, expectedPcxFile(expectedPcxHeader(16, 8, true), UPRIGHT));
}

TEST(Conversion, AllWhiteFullFrame)
{
    // 640 x 200 with square pixels fills the frame; dithering keeps white white.
    Bytes bmp = makeGrayBmp(640, 200, [](int, int) { return uint8_t{255}; });
    for (bool negate : {false, true}) {
        std::vector<std::string> params = {"-p1"};
        if (negate)
            params.push_back("-n");
        Conversion c = convert(bmp, params);
        EXPECT_EQ(c.result.exitCode, 0) << c.result.console;
        uint8_t value = negate ? 0xFF : 0x00;
        std::vector<Bytes> rows(200, Bytes{0xFF, value, 0xD1, value});
        EXPECT_EQ(c.file, expectedPcxFile(expectedPcxHeader(640, 200), rows)) << (negate ? "-n" : "");
        EXPECT_EQ(c.file.size(), 128u + 800u);
    }
}

TEST(Conversion, NarrowFrameKeepsFillerBitsOut)
{
    // 100 x 50, one bit, every pixel palette entry 0 (black); the filler
    // bits of each line's last byte are entry 0 too, but lie past the
    // frame: each row is 12 bytes FF and F0 (with -n: 00 and 0F).
    BmpLayout layout;
    layout.bits = 1;
    layout.width = 100;
    layout.height = 50;
    layout.palette = {{0, 0, 0}, {255, 255, 255}};
    layout.pixel = [](int, int) { return uint8_t{0}; };
    Bytes bmp = makeBmp(layout);
    Conversion c = convert(bmp, {"-o", "-b"});
    EXPECT_EQ(c.result.exitCode, 0) << c.result.console;
    EXPECT_EQ(c.file, expectedPcxFile(expectedPcxHeader(100, 50), std::vector<Bytes>(50, Bytes{0xCC, 0xFF, 0xC1, 0xF0})));
    Conversion n = convert(bmp, {"-o", "-b", "-n"});
    EXPECT_EQ(n.file, expectedPcxFile(expectedPcxHeader(100, 50), std::vector<Bytes>(50, Bytes{0xCC, 0x00, 0x0F})));
}

} // namespace
} // namespace dithra::test
