// BMP files as today's tools write them, as whole runs: every header size,
// run-length lines, bit fields and alpha, top-down lines, short palettes
// and sources wider than 2,048 pixels each place exactly as the plain
// 40-byte file (or, top line first, the Q0 picture) of the same pixels;
// every cut of them is refused.
#include "support/bmp_variants.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// expectPlacedAs converts both files once for each set, so a set added here multiplies the work of
// every test that goes through it.
const std::vector<std::vector<std::string>> OPTION_SETS = {{}, {"-q", "-l"}, {"-o", "-r"}, {"-s", "-b"}};

// The casts wrap modulo 256, and because 97 is odd, i * 97 differs for each of the up to 256
// entries, so a wrongly read index shows as a wrong colour. Entry 3 is 291 - 256 = 35, 255 - 93 =
// 162 and 168.
BmpPicture paletteBmpPicture(unsigned bits)
{
    BmpPicture p;
    const unsigned entries = 1u << bits;
    for (unsigned i = 0; i < entries; ++i)
        p.palette.push_back({static_cast<uint8_t>(i * 97), static_cast<uint8_t>(255 - i * 31),
                             static_cast<uint8_t>(i * 53 + 9)});
    // Runs, single pixels and stretches of distinct ones.
    p.index = [entries](int x, int y) {
        int band = (x / 5 + y / 3) % 3;
        unsigned value = band == 0 ? static_cast<unsigned>(y) : static_cast<unsigned>(x * 7 + y * 3);
        return static_cast<uint8_t>(value % entries);
    };
    return p;
}

BmpPicture colourBmpPicture()
{
    BmpPicture p;
    p.rgb = [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x * 9 + y), static_cast<uint8_t>((x * y * 5) % 256),
                   static_cast<uint8_t>(250 - y * 7)};
    };
    return p;
}

// What one conversion leaves behind. pcx stays empty when no OUT.pcx was written, which
// EveryCutIsRefused relies on.
struct Outcome {
    int exitCode = -1;
    std::string console;
    Bytes pcx;
};

// Each call runs on a new MemoryPlatform, so the output of an earlier run cannot be mistaken for
// this one's.
Outcome convert(const std::map<std::string, Bytes>& files, const std::string& input,
                const std::vector<std::string>& options)
{
    MemoryPlatform platform;
    platform.files = files;
    std::vector<std::string> params{input, "OUT.pcx"};
    params.insert(params.end(), options.begin(), options.end());
    RunResult run = runWith(platform, params);
    Outcome outcome{run.exitCode, run.console, {}};
    // The count comes first because operator[] alone would add an empty OUT.pcx for a run that
    // wrote none.
    if (platform.files.count("OUT.pcx"))
        outcome.pcx = platform.files["OUT.pcx"];
    return outcome;
}

// file converts as reference does under every option set.
void expectPlacedAs(const std::string& what, const Bytes& file, const std::map<std::string, Bytes>& reference,
                    const std::string& referenceName)
{
    // A reference that does not convert ends this helper at once, since comparing against it would
    // prove nothing. ASSERT_EQ returns from this function only, so the calling test goes on to its
    // next case.
    for (const auto& options : OPTION_SETS) {
        Outcome expected = convert(reference, referenceName, options);
        ASSERT_EQ(expected.exitCode, 0) << what << expected.console;
        Outcome ours = convert({{"PIC.bmp", file}}, "PIC.bmp", options);
        EXPECT_EQ(ours.exitCode, 0) << what << ours.console;
        EXPECT_TRUE(ours.pcx == expected.pcx) << what << ", " << options.size() << " options";
    }
}

// The plain 40-byte BMP of the picture: its palette depth, or 24 bits of
// the colours given.
Bytes plainBmp(const BmpPicture& p, uint16_t bits, const std::function<Rgb(int, int)>& colour = {})
{
    BmpLayout layout;
    layout.bits = bits;
    layout.width = p.width;
    layout.height = p.height;
    if (bits <= 8) {
        layout.palette = p.palette;
        layout.pixel = p.index;
    } else {
        layout.rgb = colour ? colour : [&p](int x, int y) { return colourAt(p, x, y); };
    }
    return makeBmp(layout);
}

// Returns two files that go to convert together: the pixels in REF.Q0 and the size as text in
// REF.fal, where a 64 x 48 picture has "64 48" as its second line.
std::map<std::string, Bytes> q0Of(const BmpPicture& p)
{
    std::string fal = "t\r\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\r\n";
    return {{"REF.Q0", makeQ0(p.width, p.height, [&p](int x, int y) { return colourAt(p, x, y); })},
            {"REF.fal", Bytes(fal.begin(), fal.end())}};
}

TEST(BmpVariants, EveryHeaderSizePlacesAsThe40ByteFile)
{
    for (uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
        BmpPicture p = bits == 24 ? colourBmpPicture() : paletteBmpPicture(bits);
        const Bytes plain = plainBmp(p, bits);
        // 40 is left out because the reference itself has that header size.
        for (uint32_t header : {12u, 52u, 56u, 108u, 124u}) {
            BmpVariant v;
            v.headerSize = header;
            v.bits = bits;
            expectPlacedAs(std::to_string(bits) + " bits, " + std::to_string(header) + "-byte header",
                           makeBmpVariant(p, v), {{"REF.bmp", plain}}, "REF.bmp");
        }
    }
}

TEST(BmpVariants, RunLengthLinesPlaceAsUncompressedOnes)
{
    for (uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
        BmpPicture p = paletteBmpPicture(bits);
        BmpVariant v;
        v.bits = bits;
        v.compression = bits == 8 ? 1 : 2;
        for (uint32_t header : {40u, 124u})
        {
            v.headerSize = header;
            expectPlacedAs("RLE" + std::to_string(bits) + ", " + std::to_string(header) + "-byte header",
                           makeBmpVariant(p, v), {{"REF.bmp", plainBmp(p, bits)}}, "REF.bmp");
        }
    }
}

TEST(BmpVariants, PixelsADeltaSkipsAreIndexZero)
{
    BmpPicture p = paletteBmpPicture(8);
    p.width = 12;
    p.height = 10;
    // Line 0: 3 pixels of 5, a delta of 4 along and 2 down, 2 pixels of 6;
    // then the end of the picture: the rest is index 0.
    Bytes bmp = makeBmpVariant(p, BmpVariant{40, 8, 1});
    // 14 bytes of file header, 40 of picture header and 256 palette entries of 4 bytes put the
    // first pixel byte at 1078. Cutting there keeps headers and palette and drops the generated
    // run-length data; another header size or depth above would move this point.
    const size_t pixels = 14 + 40 + 1024;
    bmp.resize(pixels);
    bmp.insert(bmp.end(), {3, 5, 0, 2, 4, 2, 2, 6, 0, 1});
    BmpPicture expected = p;
    expected.index = [&](int x, int y) {
        int stored = p.height - 1 - y;   // bottom line first
        if (stored == 0 && x < 3)
            return uint8_t{5};
        if (stored == 2 && (x == 7 || x == 8))
            return uint8_t{6};
        return uint8_t{0};
    };
    expectPlacedAs("delta", bmp, {{"REF.bmp", plainBmp(expected, 8)}}, "REF.bmp");
}

TEST(BmpVariants, BitFieldsAndAlphaPlaceAsTheirColours)
{
    BmpPicture p = colourBmpPicture();
    // 5 bits a channel stand for v * 255 / 31 rounded; 6 for v * 255 / 63.
    auto five = [](uint8_t c) { return static_cast<uint8_t>(((c >> 3) * 255 + 15) / 31); };
    // The shift keeps the top 6 bits, and adding 31, half of 63, rounds the division. A value of
    // 130 becomes 32, then (8160 + 31) / 63 = 130; in five, 100 becomes 12, then (3060 + 15) / 31
    // = 99.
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
    expectPlacedAs("16 bits uncompressed", makeBmpVariant(p, plain16), {{"REF.bmp", plainBmp(p, 24, as555)}}, "REF.bmp");
    // The values run in this order: header size, bits, compression, top-down, colours used, then
    // the masks of red, green, blue and alpha. Compression 3 announces masks, which follow a
    // 40-byte header but lie inside the larger ones.
    BmpVariant masks565{40, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F, 0}};
    expectPlacedAs("16 bits 5-6-5 after a 40-byte header", makeBmpVariant(p, masks565),
                   {{"REF.bmp", plainBmp(p, 24, as565)}}, "REF.bmp");
    BmpVariant v5masks565{124, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F, 0}};
    expectPlacedAs("16 bits 5-6-5 in a V5 header", makeBmpVariant(p, v5masks565),
                   {{"REF.bmp", plainBmp(p, 24, as565)}}, "REF.bmp");

    // A fourth byte of 0 everywhere is opaque.
    BmpVariant plain32{40, 32, 0};
    expectPlacedAs("32 bits, alpha all zero", makeBmpVariant(p, plain32), {{"REF.bmp", plainBmp(p, 24)}}, "REF.bmp");

    // The top left pixel has alpha 0 while others do not, so here 0 does mean transparent, and
    // overWhite makes that pixel 255 in each channel.
    BmpPicture translucent = p;
    translucent.alpha = [](int x, int y) { return static_cast<uint8_t>(x * 8 + y); };
    auto overWhite = [&](int x, int y) {
        Rgb c = colourAt(p, x, y);
        // The weights a and 255 - a add up to 255, and 127 rounds the division. Channel 100 at
        // alpha 128 gives (12800 + 32385 + 127) / 255 = 177.
        unsigned a = translucent.alpha(x, y);
        for (auto& channel : c)
            channel = static_cast<uint8_t>((channel * a + 255 * (255 - a) + 127) / 255);
        return c;
    };
    expectPlacedAs("32 bits with alpha, 40-byte header", makeBmpVariant(translucent, plain32),
                   {{"REF.bmp", plainBmp(p, 24, overWhite)}}, "REF.bmp");
    BmpVariant v5alpha{124, 32, 3, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    expectPlacedAs("32 bits with alpha, V5 bit fields", makeBmpVariant(translucent, v5alpha),
                   {{"REF.bmp", plainBmp(p, 24, overWhite)}}, "REF.bmp");
    BmpVariant alphaFields{40, 32, 6, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    expectPlacedAs("32 bits, compression 6", makeBmpVariant(translucent, alphaFields),
                   {{"REF.bmp", plainBmp(p, 24, overWhite)}}, "REF.bmp");
    // Bit fields without an alpha mask leave the fourth byte alone.
    BmpVariant noAlpha{108, 32, 3, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}};
    // The fourth bytes hold the alpha values of translucent, yet the reference is the unblended p.
    expectPlacedAs("32 bits, no alpha mask", makeBmpVariant(translucent, noAlpha), {{"REF.bmp", plainBmp(p, 24)}},
                   "REF.bmp");
}

TEST(BmpVariants, BadMasksAreRefused)
{
    BmpPicture p = colourBmpPicture();
    // Each row breaks one rule and keeps the 5-6-5 masks elsewhere. 0xFC00 reaches down to bit 10,
    // which is the top bit of green's 0x07E0; 0x0660 has bits 5, 6, 9 and 10, so 7 and 8 are
    // missing.
    const uint32_t cases[][4] = {
        {0, 0x07E0, 0x001F, 0},             // red of zero
        {0xFC00, 0x07E0, 0x001F, 0},        // red over green
        {0xF800, 0x07E0, 0x001F, 0x0001},   // alpha over blue
        {0xF800, 0x0660, 0x001F, 0},        // a gap in green
    };
    for (const auto& masks : cases) {
        // Compression 6 brings the fourth mask into the file, which the row with the alpha mask
        // depends on.
        BmpVariant v{40, 16, 6, false, 0, {masks[0], masks[1], masks[2], masks[3]}};
        Outcome refused = convert({{"PIC.bmp", makeBmpVariant(p, v)}}, "PIC.bmp", {});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.console, bannerLine() + "\a error: Bad colour masks in PIC.bmp\r\n");
    }
}

TEST(BmpVariants, TopDownLinesPlaceAsTheQ0BmpPicture)
{
    for (uint16_t bits : {uint16_t{1}, uint16_t{8}, uint16_t{24}, uint16_t{32}}) {
        BmpPicture p = bits <= 8 ? paletteBmpPicture(bits) : colourBmpPicture();
        BmpVariant v;
        v.bits = bits;
        v.topDown = true;
        for (uint32_t header : {40u, 124u}) {
            v.headerSize = header;
            expectPlacedAs(std::to_string(bits) + " bits top-down, " + std::to_string(header) + "-byte header",
                           makeBmpVariant(p, v), q0Of(p), "REF.Q0");
        }
    }
}

TEST(BmpVariants, ShortPalettesServeThePixelsThatNameThem)
{
    BmpPicture p = paletteBmpPicture(8);
    // Indices 0 to 4 are just what 5 palette entries can serve, while the reference keeps all 256
    // entries.
    p.index = [](int x, int y) { return static_cast<uint8_t>((x + y) % 5); };
    BmpVariant v{124, 8, 0, false, 5};
    expectPlacedAs("5 colours used", makeBmpVariant(p, v), {{"REF.bmp", plainBmp(p, 8)}}, "REF.bmp");
    BmpVariant rle{124, 8, 1, false, 5};
    expectPlacedAs("5 colours used, RLE8", makeBmpVariant(p, rle), {{"REF.bmp", plainBmp(p, 8)}}, "REF.bmp");

    BmpPicture beyond = p;
    // One pixel names index 5, the first past the palette. The default picture must stay at least
    // 4 x 21 to contain it; in a smaller one nothing would be out of range and the expected
    // refusal would not come.
    beyond.index = [](int x, int y) { return static_cast<uint8_t>(x == 3 && y == 20 ? 5 : 1); };
    for (const BmpVariant& short5 : {v, rle}) {
        Outcome refused = convert({{"PIC.bmp", makeBmpVariant(beyond, short5)}}, "PIC.bmp", {"-q"});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.console.find("\a error: Colour outside the palette in PIC.bmp\r\n"), std::string::npos)
            << refused.console;
    }
}

TEST(BmpVariants, EveryCutIsRefused)
{
    BmpPicture palette = paletteBmpPicture(8);
    // The pictures are small because each case is converted once for every byte of its length. In
    // the core header file a line of 13 bytes is padded to 16, so its last 3 cuts lose nothing but
    // padding and still have to be refused.
    palette.width = 13;
    palette.height = 9;
    BmpPicture colour = colourBmpPicture();
    colour.width = 11;
    colour.height = 8;
    BmpPicture translucent = colour;
    translucent.alpha = [](int x, int) { return static_cast<uint8_t>(x * 20); };
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"RLE8", makeBmpVariant(palette, BmpVariant{40, 8, 1})},
        {"RLE4", makeBmpVariant(paletteBmpPicture(4), BmpVariant{40, 4, 2})},
        {"OS/2 core header", makeBmpVariant(palette, BmpVariant{12, 8, 0})},
        {"V5 32 bits with alpha",
         makeBmpVariant(translucent, BmpVariant{124, 32, 3, false, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}})},
        {"16 bits after masks", makeBmpVariant(colour, BmpVariant{40, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F, 0}})},
        {"top-down V4", makeBmpVariant(colour, BmpVariant{108, 24, 0, true})},
    };
    for (const Case& c : cases) {
        // The uncut file must convert first, or the refusals below could have a cause other than
        // the cut.
        ASSERT_EQ(convert({{"PIC.bmp", c.file}}, "PIC.bmp", {}).exitCode, 0) << c.what;
        for (size_t size = 0; size < c.file.size(); ++size) {
            Bytes cut(c.file.begin(), c.file.begin() + static_cast<ptrdiff_t>(size));
            Outcome refused = convert({{"PIC.bmp", cut}}, "PIC.bmp", {});
            ASSERT_EQ(refused.exitCode, 2) << c.what << ", " << size << " bytes: " << refused.console;
            ASSERT_TRUE(refused.pcx.empty()) << c.what << ", " << size << " bytes";
        }
    }
}

TEST(BmpVariants, WideSourcesAreReducedBlockByBlockFromTheFirstStoredLine)
{
    // 4100 x 301 is reduced by 3 to 1367 x 101; the last column of blocks
    // holds 2 pixels, the last line of blocks 1 stored line (the top line
    // of the picture, a BMP storing the bottom first).
    BmpPicture p;
    p.width = 4100;
    p.height = 301;
    p.rgb = [](int x, int y) {
        return Rgb{static_cast<uint8_t>((x * 7) % 256), static_cast<uint8_t>((y * 11 + x) % 256),
                   static_cast<uint8_t>((x / 3 + y / 2) % 256)};
    };
    // 4100 / 2 is 2050, still above 2048, so 3 is the smallest factor that fits. It is fixed here
    // and has to follow any change of p.width.
    const int k = 3;
    BmpPicture reduced;
    reduced.width = (p.width + k - 1) / k;
    reduced.height = (p.height + k - 1) / k;
    // Line y of the reduced picture, counted from the top, stands for the
    // stored block reduced.height - 1 - y.
    reduced.rgb = [&](int bx, int by) {
        // by 0 gives stored block 100, whose only line, s = 300, is y 0; by 100 gives block 0,
        // made of y 300, 299 and 298. Counting blocks from the top instead would put the short
        // block at the other end and change the means.
        int storedBlock = reduced.height - 1 - by;
        unsigned sums[3] = {};
        unsigned count = 0;
        // The two min calls clip the blocks at the far edges, so count is 9 inside, 6 in the last
        // column, 3 in the short line and 2 where both meet. It is never 0, because the rounded-up
        // sizes admit no empty block.
        for (int s = storedBlock * k; s < std::min(p.height, storedBlock * k + k); ++s) {
            int y = p.height - 1 - s;
            for (int x = bx * k; x < std::min(p.width, bx * k + k); ++x, ++count) {
                Rgb c = p.rgb(x, y);
                for (int i = 0; i < 3; ++i)
                    sums[i] += c[static_cast<size_t>(i)];
            }
        }
        // Adding half of count rounds to the nearest level: a sum of 1004 over 9 pixels gives 1008
        // / 9 = 112.
        Rgb mean{};
        for (int i = 0; i < 3; ++i)
            mean[static_cast<size_t>(i)] = static_cast<uint8_t>((sums[i] + count / 2) / count);
        return mean;
    };
    const Bytes wide = plainBmp(p, 24);
    const Bytes small = plainBmp(reduced, 24);
    // OPTION_SETS does not fit here because its -o set turns the reduction off; that case is
    // checked on its own below.
    for (const auto& options : std::vector<std::vector<std::string>>{{}, {"-q", "-r"}, {"-y480", "-t"}}) {
        Outcome expected = convert({{"REF.bmp", small}}, "REF.bmp", options);
        Outcome ours = convert({{"PIC.bmp", wide}}, "PIC.bmp", options);
        ASSERT_EQ(expected.exitCode, 0) << expected.console;
        EXPECT_EQ(ours.exitCode, 0) << ours.console;
        EXPECT_TRUE(ours.pcx == expected.pcx) << options.size() << " options";
    }
    // With -o nothing is reduced: the crop takes the stored pixels.
    BmpPicture crop = p;
    // The crop keeps the same colour function, so its 640 columns are the leftmost ones of the
    // wide picture, at the full 301 lines.
    crop.width = 640;
    Outcome original = convert({{"PIC.bmp", wide}}, "PIC.bmp", {"-o"});
    Outcome cropped = convert({{"REF.bmp", plainBmp(crop, 24)}}, "REF.bmp", {"-o"});
    EXPECT_EQ(original.exitCode, 0) << original.console;
    EXPECT_TRUE(original.pcx == cropped.pcx);
}

} // namespace

} // namespace dithra::test
