// BMP files as today's tools write them, as whole runs: every header size,
// run-length lines, bit fields and alpha, top-down lines, short palettes
// and sources wider than 2,048 pixels each place exactly as the plain
// 40-byte file (or, top line first, the Q0 picture) of the same pixels;
// every cut of them is refused.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// The first set is a run with no options. The other three hold two options each, so the option
// count printed by a failure in expectPlacedAs tells the plain run from the rest but not the pairs
// from one another.
const std::vector<std::vector<std::string>> OPTION_SETS = {{}, {"-q", "-l"}, {"-o", "-r"}, {"-s", "-b"}};

// Overwrites count bytes in place, lowest first, so the bytes must already exist; higher bits of
// value are dropped. A top-down height of -23 arrives as 0xFFFFFFE9 and is stored as E9 FF FF FF.
void putLe(Bytes& bytes, size_t offset, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// Grows the vector first because putLe only writes over bytes that are already there.
void appendLe(Bytes& bytes, uint64_t value, int count)
{
    bytes.resize(bytes.size() + static_cast<size_t>(count));
    putLe(bytes, bytes.size() - static_cast<size_t>(count), value, count);
}

// A picture: palette indices (bits 1 to 8) or colours, top line first.
struct Picture {
    // 29 pixels fill no whole number of 4-byte units at 1, 4, 8, 16 or 24 bits, so the default
    // width makes the padding of stored lines matter at those depths.
    int width = 29;
    int height = 23;
    std::vector<Rgb> palette;
    // A picture sets either index with a palette, or rgb. Several of these functions capture
    // locals by reference, so a Picture must not outlive the test that built it.
    std::function<uint8_t(int x, int y)> index;
    std::function<Rgb(int x, int y)> rgb;
    std::function<uint8_t(int x, int y)> alpha;   // 32 bits only
};

// rgb wins when both are set. Without it, index must be set and name an entry that the palette
// has, since the lookup is unchecked.
Rgb colourAt(const Picture& p, int x, int y)
{
    return p.rgb ? p.rgb(x, y) : p.palette[p.index(x, y)];
}

// The tests fill this by position, as in Variant{40, 8, 1}, so reordering the fields or inserting
// one changes what those lists mean.
struct Variant {
    uint32_t headerSize = 40;
    uint16_t bits = 8;
    uint32_t compression = 0;
    bool topDown = false;
    // Goes into the header field as it stands and also sets how many entries makeVariant writes; 0
    // at 8 bits writes 256.
    uint32_t coloursUsed = 0;      // palette entries written (0: all of the depth)
    // Headers with room for masks carry these whatever the compression. A 40-byte header has them
    // appended after it for compression 3 and 6 alone.
    uint32_t masks[4] = {};        // red, green, blue, alpha for compression 3 and 6
};

// The stored line of pixel data for line y (top line first numbering).
Bytes storedLine(const Picture& p, const Variant& v, int y)
{
    const size_t width = static_cast<size_t>(p.width);
    // Lines are padded to a multiple of 4 bytes: 29 pixels at 24 bits are 696 bits, (696 + 31) /
    // 32 = 22 units, 88 bytes for 87 used. The zero fill also matters to the packed depths below,
    // which OR their pixels in.
    Bytes line(((width * v.bits + 31) / 32) * 4, 0);
    for (int x = 0; x < p.width; ++x) {
        const size_t ux = static_cast<size_t>(x);
        if (v.bits <= 8) {
            unsigned index = p.index(x, y);
            size_t bit = ux * v.bits;
            // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
            // 0, both in byte 0. An index too large for the depth would spill into its neighbour's
            // bits.
            line[bit / 8] = static_cast<uint8_t>(line[bit / 8] | index << (8 - v.bits - bit % 8));
            continue;
        }
        Rgb c = colourAt(p, x, y);
        if (v.bits == 24) {
            line[3 * ux] = c[2];
            line[3 * ux + 1] = c[1];
            line[3 * ux + 2] = c[0];
        } else if (v.bits == 16) {
            // 5 bits a channel (5-6-5 when the green mask says so).
            bool wideGreen = v.masks[1] == 0x07E0;
            // Green keeps 6 bits here and 5 in the other layout, which also moves red down by one
            // bit. A Variant without masks has a green mask of 0 and so gets 5-5-5.
            uint32_t word = wideGreen ? (uint32_t{c[0]} >> 3) << 11 | (uint32_t{c[1]} >> 2) << 5 | c[2] >> 3
                                      : (uint32_t{c[0]} >> 3) << 10 | (uint32_t{c[1]} >> 3) << 5 | c[2] >> 3;
            putLe(line, 2 * ux, word, 2);
        } else {
            // Without an alpha function the fourth byte is 0 throughout the picture, the case that
            // the bit-field test expects to be read as opaque.
            uint8_t a = p.alpha ? p.alpha(x, y) : 0;
            putLe(line, 4 * ux, uint32_t{c[2]} | uint32_t{c[1]} << 8 | uint32_t{c[0]} << 16 | uint32_t{a} << 24, 4);
        }
    }
    return line;
}

// RLE8 or RLE4 of one line of indices: runs of equal pixels, a literal
// stretch for the rest of a line with few repeats, an end of line.
void encodeRleLine(const Picture& p, unsigned bits, int y, Bytes& out)
{
    int x = 0;
    while (x < p.width) {
        int run = 1;
        // The run length is stored in one byte, so a longer run has to be split.
        const int most = 255;
        while (x + run < p.width && run < most && p.index(x + run, y) == p.index(x, y))
            ++run;
        // A literal needs at least 3 pixels, because a 0 followed by 0, 1 or 2 means end of line,
        // end of picture or delta. With one or two pixels left, a single pixel is therefore
        // written as a run of 1.
        if (run >= 2 || p.width - x < 3) {
            out.push_back(static_cast<uint8_t>(run));
            uint8_t i = p.index(x, y);
            // An RLE4 run alternates between the two halves of its byte, so a run of one colour
            // repeats the index in both: index 5 gives 0x55.
            out.push_back(bits == 8 ? i : static_cast<uint8_t>(i << 4 | i));
            x += run;
            continue;
        }
        int count = std::min(3, p.width - x);
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(count));
        Bytes literal;
        for (int i = 0; i < count; ++i) {
            // RLE4 packs two pixels to a byte, the even one in the high half; the odd one is then
            // added to the byte just pushed.
            uint8_t index = p.index(x + i, y);
            if (bits == 8)
                literal.push_back(index);
            else if (i % 2 == 0)
                literal.push_back(static_cast<uint8_t>(index << 4));
            else
                literal.back() = static_cast<uint8_t>(literal.back() | index);
        }
        // Literals are padded to an even number of bytes: 3 pixels take 3 bytes and a pad in RLE8,
        // but 2 bytes and no pad in RLE4.
        if (literal.size() % 2)
            literal.push_back(0);
        out.insert(out.end(), literal.begin(), literal.end());
        x += count;
    }
    out.push_back(0);
    out.push_back(0);
}

// Builds the file front to back: headers, masks, palette, pixel lines. The pixel offset and the
// file size are patched in once the bytes before them have been appended, so a new part must be
// added before the patch that counts it.
Bytes makeVariant(const Picture& p, const Variant& v)
{
    Bytes bmp(14 + v.headerSize, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    putLe(bmp, 14, v.headerSize, 4);
    // A negative height is how a BMP says that its first stored line is the top one.
    int32_t height = v.topDown ? -p.height : p.height;
    // The 12-byte header has 16-bit sizes and no fields for compression or colours used. It has no
    // top-down form either, so the positive height is written.
    if (v.headerSize == 12) {
        putLe(bmp, 18, static_cast<uint32_t>(p.width), 2);
        putLe(bmp, 20, static_cast<uint32_t>(p.height), 2);
        putLe(bmp, 22, 1, 2);
        putLe(bmp, 24, v.bits, 2);
    } else {
        putLe(bmp, 18, static_cast<uint32_t>(p.width), 4);
        putLe(bmp, 22, static_cast<uint32_t>(height), 4);
        putLe(bmp, 26, 1, 2);
        putLe(bmp, 28, v.bits, 2);
        putLe(bmp, 30, v.compression, 4);
        putLe(bmp, 46, v.coloursUsed, 4);
        // Writes as many masks as the header has room for: none in 40 bytes, three in 52 (the
        // third ends at byte 66, the end of the header), four from 56 bytes on.
        for (int i = 0; i < 4 && 14 + 40 + 4 * i + 4 <= static_cast<int>(bmp.size()); ++i)
            putLe(bmp, static_cast<size_t>(54 + 4 * i), v.masks[i], 4);
    }
    // Compression 3 is followed by three masks and 6 by four, so an alpha mask given with
    // compression 3 and a 40-byte header never reaches the file.
    if (v.headerSize == 40 && (v.compression == 3 || v.compression == 6))
        for (int i = 0; i < (v.compression == 3 ? 3 : 4); ++i)
            appendLe(bmp, v.masks[i], 4);
    if (v.bits <= 8) {
        size_t entries = v.coloursUsed ? v.coloursUsed : (size_t{1} << v.bits);
        for (size_t i = 0; i < entries; ++i) {
            Rgb c = i < p.palette.size() ? p.palette[i] : Rgb{};
            bmp.insert(bmp.end(), {c[2], c[1], c[0]});
            // Palette entries take 3 bytes after the 12-byte header and 4, the last unused, after
            // the others.
            if (v.headerSize != 12)
                bmp.push_back(0);
        }
    }
    // The pixels start where the file ends at this moment, so this must stay after the palette and
    // before the first line.
    putLe(bmp, 10, bmp.size(), 4);
    for (int line = 0; line < p.height; ++line) {
        int y = v.topDown ? line : p.height - 1 - line;
        if (v.compression == 1 || v.compression == 2) {
            encodeRleLine(p, v.bits, y, bmp);
            continue;
        }
        Bytes stored = storedLine(p, v, y);
        bmp.insert(bmp.end(), stored.begin(), stored.end());
    }
    // The end-of-picture mark follows the end-of-line mark that encodeRleLine has already written
    // for the last line.
    if (v.compression == 1 || v.compression == 2)
        bmp.insert(bmp.end(), {0, 1});
    putLe(bmp, 2, bmp.size(), 4);
    return bmp;
}

// No two entries share a colour: 97 is odd, so i * 97 gives a different red for each of up to 256
// entries.
Picture palettePicture(unsigned bits)
{
    Picture p;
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

Picture colourPicture()
{
    Picture p;
    p.rgb = [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x * 9 + y), static_cast<uint8_t>((x * y * 5) % 256),
                   static_cast<uint8_t>(250 - y * 7)};
    };
    return p;
}

struct Outcome {
    int exitCode = -1;
    std::string console;
    Bytes pcx;
};

// Each call has a platform of its own, so no earlier output can be mistaken for this run's. files
// is a map because the Q0 reference needs a second file beside the picture.
Outcome convert(const std::map<std::string, Bytes>& files, const std::string& input,
                const std::vector<std::string>& options)
{
    MemoryPlatform platform;
    platform.files = files;
    std::vector<std::string> params{input, "OUT.pcx"};
    params.insert(params.end(), options.begin(), options.end());
    RunResult run = runWith(platform, params);
    Outcome outcome{run.exitCode, run.console, {}};
    // pcx stays empty when the run left no output, which EveryCutIsRefused relies on.
    if (platform.files.count("OUT.pcx"))
        outcome.pcx = platform.files["OUT.pcx"];
    return outcome;
}

// file converts as reference does under every option set.
void expectPlacedAs(const std::string& what, const Bytes& file, const std::map<std::string, Bytes>& reference,
                    const std::string& referenceName)
{
    for (const auto& options : OPTION_SETS) {
        Outcome expected = convert(reference, referenceName, options);
        // The reference has to succeed first, or two failed runs with empty output would compare
        // as equal. A failure here leaves this helper, not the test that called it.
        ASSERT_EQ(expected.exitCode, 0) << what << expected.console;
        Outcome ours = convert({{"PIC.bmp", file}}, "PIC.bmp", options);
        EXPECT_EQ(ours.exitCode, 0) << what << ours.console;
        EXPECT_TRUE(ours.pcx == expected.pcx) << what << ", " << options.size() << " options";
    }
}

// The plain 40-byte BMP of the picture: its palette depth, or 24 bits of
// the colours given.
Bytes plainBmp(const Picture& p, uint16_t bits, const std::function<Rgb(int, int)>& colour = {})
{
    BmpLayout layout;
    layout.bits = bits;
    layout.width = p.width;
    layout.height = p.height;
    if (bits <= 8) {
        layout.palette = p.palette;
        layout.pixel = p.index;
    } else {
        // colour overrides the picture's own colours, for expected values that are rounded or
        // blended; it has no effect at 8 bits or fewer.
        layout.rgb = colour ? colour : [&p](int x, int y) { return colourAt(p, x, y); };
    }
    return makeBmp(layout);
}

std::map<std::string, Bytes> q0Of(const Picture& p)
{
    // The companion file gives the size as text: for the default picture, a line "t" and then "29
    // 23".
    std::string fal = "t\r\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\r\n";
    return {{"REF.Q0", makeQ0(p.width, p.height, [&p](int x, int y) { return colourAt(p, x, y); })},
            {"REF.fal", Bytes(fal.begin(), fal.end())}};
}

TEST(BmpVariants, EveryHeaderSizePlacesAsThe40ByteFile)
{
    for (uint16_t bits : {uint16_t{1}, uint16_t{4}, uint16_t{8}, uint16_t{24}}) {
        Picture p = bits == 24 ? colourPicture() : palettePicture(bits);
        const Bytes plain = plainBmp(p, bits);
        for (uint32_t header : {12u, 52u, 56u, 108u, 124u}) {
            Variant v;
            v.headerSize = header;
            v.bits = bits;
            expectPlacedAs(std::to_string(bits) + " bits, " + std::to_string(header) + "-byte header",
                           makeVariant(p, v), {{"REF.bmp", plain}}, "REF.bmp");
        }
    }
}

TEST(BmpVariants, RunLengthLinesPlaceAsUncompressedOnes)
{
    for (uint16_t bits : {uint16_t{8}, uint16_t{4}}) {
        Picture p = palettePicture(bits);
        Variant v;
        v.bits = bits;
        // Compression 1 goes with 8 bits and 2 with 4 bits; makeVariant does not check the
        // pairing.
        v.compression = bits == 8 ? 1 : 2;
        for (uint32_t header : {40u, 124u})
        {
            v.headerSize = header;
            expectPlacedAs("RLE" + std::to_string(bits) + ", " + std::to_string(header) + "-byte header",
                           makeVariant(p, v), {{"REF.bmp", plainBmp(p, bits)}}, "REF.bmp");
        }
    }
}

TEST(BmpVariants, PixelsADeltaSkipsAreIndexZero)
{
    Picture p = palettePicture(8);
    p.width = 12;
    p.height = 10;
    // Line 0: 3 pixels of 5, a delta of 4 along and 2 down, 2 pixels of 6;
    // then the end of the picture: the rest is index 0.
    Bytes bmp = makeVariant(p, Variant{40, 8, 1});
    // Headers of 14 and 40 bytes and 256 palette entries of 4 bytes put the pixels at 1078.
    // Cutting there keeps the headers and palette and drops the encoded lines in favour of the
    // hand-written ones.
    const size_t pixels = 14 + 40 + 1024;
    bmp.resize(pixels);
    bmp.insert(bmp.end(), {3, 5, 0, 2, 4, 2, 2, 6, 0, 1});
    Picture expected = p;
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
    Picture p = colourPicture();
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
    Variant plain16{40, 16, 0};
    expectPlacedAs("16 bits uncompressed", makeVariant(p, plain16), {{"REF.bmp", plainBmp(p, 24, as555)}}, "REF.bmp");
    Variant masks565{40, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F, 0}};
    expectPlacedAs("16 bits 5-6-5 after a 40-byte header", makeVariant(p, masks565),
                   {{"REF.bmp", plainBmp(p, 24, as565)}}, "REF.bmp");
    Variant v5masks565{124, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F, 0}};
    expectPlacedAs("16 bits 5-6-5 in a V5 header", makeVariant(p, v5masks565),
                   {{"REF.bmp", plainBmp(p, 24, as565)}}, "REF.bmp");

    // A fourth byte of 0 everywhere is opaque.
    Variant plain32{40, 32, 0};
    expectPlacedAs("32 bits, alpha all zero", makeVariant(p, plain32), {{"REF.bmp", plainBmp(p, 24)}}, "REF.bmp");

    Picture translucent = p;
    // The largest value is 28 * 8 + 22 = 246, so nothing wraps. Only the top left pixel has alpha
    // 0, and the other values keep the file from counting as all zero.
    translucent.alpha = [](int x, int y) { return static_cast<uint8_t>(x * 8 + y); };
    auto overWhite = [&](int x, int y) {
        Rgb c = colourAt(p, x, y);
        unsigned a = translucent.alpha(x, y);
        // Blends over white, rounded to nearest: a channel of 100 at alpha 120 gives (12000 +
        // 34425 + 127) / 255 = 182.
        for (auto& channel : c)
            channel = static_cast<uint8_t>((channel * a + 255 * (255 - a) + 127) / 255);
        return c;
    };
    expectPlacedAs("32 bits with alpha, 40-byte header", makeVariant(translucent, plain32),
                   {{"REF.bmp", plainBmp(p, 24, overWhite)}}, "REF.bmp");
    Variant v5alpha{124, 32, 3, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    expectPlacedAs("32 bits with alpha, V5 bit fields", makeVariant(translucent, v5alpha),
                   {{"REF.bmp", plainBmp(p, 24, overWhite)}}, "REF.bmp");
    Variant alphaFields{40, 32, 6, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    expectPlacedAs("32 bits, compression 6", makeVariant(translucent, alphaFields),
                   {{"REF.bmp", plainBmp(p, 24, overWhite)}}, "REF.bmp");
    // Bit fields without an alpha mask leave the fourth byte alone.
    Variant noAlpha{108, 32, 3, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}};
    expectPlacedAs("32 bits, no alpha mask", makeVariant(translucent, noAlpha), {{"REF.bmp", plainBmp(p, 24)}},
                   "REF.bmp");
}

TEST(BmpVariants, BadMasksAreRefused)
{
    Picture p = colourPicture();
    // Together the cases ask that colour masks are not zero, that no two masks share a bit, and
    // that the bits of a mask are contiguous.
    const uint32_t cases[][4] = {
        {0, 0x07E0, 0x001F, 0},             // red of zero
        {0xFC00, 0x07E0, 0x001F, 0},        // red over green
        {0xF800, 0x07E0, 0x001F, 0x0001},   // alpha over blue
        {0xF800, 0x0660, 0x001F, 0},        // a gap in green
    };
    for (const auto& masks : cases) {
        // Compression 6 writes all four masks after the header; with 3 the alpha mask of the third
        // case would be left out of the file.
        Variant v{40, 16, 6, false, 0, {masks[0], masks[1], masks[2], masks[3]}};
        Outcome refused = convert({{"PIC.bmp", makeVariant(p, v)}}, "PIC.bmp", {});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.console, bannerLine() + "\a error: Bad colour masks in PIC.bmp\r\n");
    }
}

TEST(BmpVariants, TopDownLinesPlaceAsTheQ0Picture)
{
    for (uint16_t bits : {uint16_t{1}, uint16_t{8}, uint16_t{24}, uint16_t{32}}) {
        Picture p = bits <= 8 ? palettePicture(bits) : colourPicture();
        Variant v;
        v.bits = bits;
        v.topDown = true;
        for (uint32_t header : {40u, 124u}) {
            v.headerSize = header;
            expectPlacedAs(std::to_string(bits) + " bits top-down, " + std::to_string(header) + "-byte header",
                           makeVariant(p, v), q0Of(p), "REF.Q0");
        }
    }
}

TEST(BmpVariants, ShortPalettesServeThePixelsThatNameThem)
{
    Picture p = palettePicture(8);
    // Uses indices 0 to 4 only, so a palette of 5 entries covers the picture and places as the
    // reference with all 256.
    p.index = [](int x, int y) { return static_cast<uint8_t>((x + y) % 5); };
    Variant v{124, 8, 0, false, 5};
    expectPlacedAs("5 colours used", makeVariant(p, v), {{"REF.bmp", plainBmp(p, 8)}}, "REF.bmp");
    Variant rle{124, 8, 1, false, 5};
    expectPlacedAs("5 colours used, RLE8", makeVariant(p, rle), {{"REF.bmp", plainBmp(p, 8)}}, "REF.bmp");

    Picture beyond = p;
    beyond.index = [](int x, int y) { return static_cast<uint8_t>(x == 3 && y == 20 ? 5 : 1); };
    for (const Variant& short5 : {v, rle}) {
        Outcome refused = convert({{"PIC.bmp", makeVariant(beyond, short5)}}, "PIC.bmp", {"-q"});
        EXPECT_EQ(refused.exitCode, 2);
        // Searched for rather than compared whole, so other console text may stand around the
        // message.
        EXPECT_NE(refused.console.find("\a error: Colour outside the palette in PIC.bmp\r\n"), std::string::npos)
            << refused.console;
    }
}

TEST(BmpVariants, EveryCutIsRefused)
{
    // Small sizes keep the test quick, since each length of each file is a separate run: the
    // top-down V4 file is 14 + 108 + 8 * 36 = 410 bytes and takes 410 of them.
    Picture palette = palettePicture(8);
    palette.width = 13;
    palette.height = 9;
    Picture colour = colourPicture();
    colour.width = 11;
    colour.height = 8;
    Picture translucent = colour;
    translucent.alpha = [](int x, int) { return static_cast<uint8_t>(x * 20); };
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"RLE8", makeVariant(palette, Variant{40, 8, 1})},
        {"RLE4", makeVariant(palettePicture(4), Variant{40, 4, 2})},
        {"OS/2 core header", makeVariant(palette, Variant{12, 8, 0})},
        {"V5 32 bits with alpha",
         makeVariant(translucent, Variant{124, 32, 3, false, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}})},
        {"16 bits after masks", makeVariant(colour, Variant{40, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F, 0}})},
        {"top-down V4", makeVariant(colour, Variant{108, 24, 0, true})},
    };
    for (const Case& c : cases) {
        // The whole file must convert, so that the refusals below can be put down to the cut.
        ASSERT_EQ(convert({{"PIC.bmp", c.file}}, "PIC.bmp", {}).exitCode, 0) << c.what;
        // Goes from the empty file to one byte short of the whole; for the run-length files that
        // last cut splits the end-of-picture mark.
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
    Picture p;
    p.width = 4100;
    p.height = 301;
    p.rgb = [](int x, int y) {
        return Rgb{static_cast<uint8_t>((x * 7) % 256), static_cast<uint8_t>((y * 11 + x) % 256),
                   static_cast<uint8_t>((x / 3 + y / 2) % 256)};
    };
    // Reducing by 2 would leave 2050 columns, still over 2,048.
    const int k = 3;
    Picture reduced;
    // Rounded up, so a partial block at the edge still yields a pixel.
    reduced.width = (p.width + k - 1) / k;
    reduced.height = (p.height + k - 1) / k;
    // Line y of the reduced picture, counted from the top, stands for the
    // stored block reduced.height - 1 - y.
    reduced.rgb = [&](int bx, int by) {
        int storedBlock = reduced.height - 1 - by;
        unsigned sums[3] = {};
        unsigned count = 0;
        for (int s = storedBlock * k; s < std::min(p.height, storedBlock * k + k); ++s) {
            int y = p.height - 1 - s;
            // count grows with x because edge blocks are smaller: 9 pixels normally, 6 in the last
            // column, 3 in the top line and 2 in the top right corner.
            for (int x = bx * k; x < std::min(p.width, bx * k + k); ++x, ++count) {
                Rgb c = p.rgb(x, y);
                for (int i = 0; i < 3; ++i)
                    sums[i] += c[static_cast<size_t>(i)];
            }
        }
        Rgb mean{};
        // The mean is rounded to nearest: a sum of 1005 over 9 pixels gives (1005 + 4) / 9 = 112.
        for (int i = 0; i < 3; ++i)
            mean[static_cast<size_t>(i)] = static_cast<uint8_t>((sums[i] + count / 2) / count);
        return mean;
    };
    const Bytes wide = plainBmp(p, 24);
    // At 1367 pixels wide the reference is under the limit, so it is not reduced a second time.
    const Bytes small = plainBmp(reduced, 24);
    for (const auto& options : std::vector<std::vector<std::string>>{{}, {"-q", "-r"}, {"-y480", "-t"}}) {
        Outcome expected = convert({{"REF.bmp", small}}, "REF.bmp", options);
        Outcome ours = convert({{"PIC.bmp", wide}}, "PIC.bmp", options);
        ASSERT_EQ(expected.exitCode, 0) << expected.console;
        EXPECT_EQ(ours.exitCode, 0) << ours.console;
        EXPECT_TRUE(ours.pcx == expected.pcx) << options.size() << " options";
    }
    // With -o nothing is reduced: the crop takes the stored pixels.
    Picture crop = p;
    // Narrowing the width keeps the colour function, so this is the leftmost 640 columns of the
    // same picture at its full 301 lines.
    crop.width = 640;
    Outcome original = convert({{"PIC.bmp", wide}}, "PIC.bmp", {"-o"});
    Outcome cropped = convert({{"REF.bmp", plainBmp(crop, 24)}}, "REF.bmp", {"-o"});
    EXPECT_EQ(original.exitCode, 0) << original.console;
    EXPECT_TRUE(original.pcx == cropped.pcx);
}

} // namespace

} // namespace dithra::test
