// PCX files as whole runs: every kind of planes and bits places as the Q0
// picture of the colours it shows, the version decides whether the header
// palette counts, a file dithra wrote reads back bit for bit, and cut or
// damaged files are refused.
#include "input/pcx_reader.h"
#include "support/conversions.h"
#include "support/small_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

constexpr uint32_t WIDTH = 37;
constexpr uint32_t HEIGHT = 29;
constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb WHITE = {255, 255, 255};

// The EGA's colours in their order, as PC Paintbrush assumes them.
const std::vector<Rgb> EGA = {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},    {0, 170, 170},
                              {170, 0, 0},     {170, 0, 170},   {170, 85, 0},   {170, 170, 170},
                              {85, 85, 85},    {85, 85, 255},   {85, 255, 85},  {85, 255, 255},
                              {255, 85, 85},   {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};

uint32_t pattern(uint32_t x, uint32_t y, uint32_t colours) { return (x * 7 + y * 3 + (x * y) % 5) % colours; }

std::array<Rgb, 16> paletteOf(uint32_t seed)
{
    std::array<Rgb, 16> palette{};
    for (uint32_t i = 0; i < 16; ++i)
        palette[i] = {static_cast<uint8_t>(i * 16 + seed), static_cast<uint8_t>(255 - i * 9), static_cast<uint8_t>(i * i + seed)};
    return palette;
}

std::vector<Rgb> colours256()
{
    std::vector<Rgb> palette;
    for (uint32_t i = 0; i < 256; ++i)
        palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i)});
    return palette;
}

Rgba colourPixel(uint32_t x, uint32_t y)
{
    return {static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), static_cast<uint8_t>(x * y), static_cast<uint8_t>(x * 7 + y)};
}

uint8_t overWhiteByHand(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

struct Kind {
    const char* what;
    PcxLayout layout;
    std::vector<Rgb> shown;   // the colour of each index; empty: red, green, blue planes
};

PcxLayout indexed(uint8_t version, uint8_t bits, uint8_t planes)
{
    PcxLayout layout;
    layout.version = version;
    layout.bits = bits;
    layout.planes = planes;
    layout.width = WIDTH;
    layout.height = HEIGHT;
    // Indices for the kinds that have them; 8-bit planes take colours.
    const uint32_t colours = bits * planes <= 8 ? 1u << (bits * planes) : 256;
    layout.index = [colours](uint32_t x, uint32_t y) { return pattern(x, y, colours); };
    layout.headerPalette = paletteOf(bits * 10u + planes);
    return layout;
}

std::vector<Rgb> headerColours(const PcxLayout& layout, unsigned count)
{
    return std::vector<Rgb>(layout.headerPalette.begin(), layout.headerPalette.begin() + count);
}

std::vector<Kind> kinds()
{
    std::vector<Kind> kinds;
    // dithra's own files: version 5, entry 0 white, entry 1 black.
    PcxLayout mono = indexed(5, 1, 1);
    mono.headerPalette = {WHITE, BLACK};
    kinds.push_back({"1 bit, dithra's palette", mono, {WHITE, BLACK}});
    // Pillow's: version 2, entries 0 to 7 black and the rest white.
    PcxLayout pillow = indexed(2, 1, 1);
    pillow.headerPalette.fill(BLACK);
    std::fill(pillow.headerPalette.begin() + 8, pillow.headerPalette.end(), WHITE);
    kinds.push_back({"1 bit, a palette of one colour", pillow, {BLACK, WHITE}});
    PcxLayout noPalette = mono;
    noPalette.version = 3;
    kinds.push_back({"1 bit, version 3 has no palette", noPalette, {BLACK, WHITE}});
    PcxLayout ega = indexed(5, 1, 4);
    kinds.push_back({"4 planes of 1 bit", ega, headerColours(ega, 16)});
    PcxLayout four = indexed(2, 1, 2);
    kinds.push_back({"2 planes of 1 bit", four, headerColours(four, 4)});
    PcxLayout eight = indexed(4, 1, 3);
    kinds.push_back({"3 planes of 1 bit", eight, headerColours(eight, 8)});
    PcxLayout unset = indexed(5, 1, 4);
    unset.headerPalette.fill(BLACK);
    kinds.push_back({"4 planes, the palette unset", unset, EGA});
    PcxLayout version0 = indexed(0, 1, 4);
    kinds.push_back({"4 planes, version 0 has no palette", version0, EGA});
    PcxLayout packed2 = indexed(5, 2, 1);
    kinds.push_back({"2 bits", packed2, headerColours(packed2, 4)});
    PcxLayout cga = indexed(3, 2, 1);
    kinds.push_back({"2 bits, version 3", cga, {BLACK, {85, 255, 255}, {255, 85, 255}, WHITE}});
    PcxLayout packed4 = indexed(5, 4, 1);
    kinds.push_back({"4 bits", packed4, headerColours(packed4, 16)});
    PcxLayout indexed8 = indexed(5, 8, 1);
    indexed8.endPalette = colours256();
    kinds.push_back({"8 bits, the palette at the end", indexed8, colours256()});
    PcxLayout gray8 = indexed(5, 8, 1);
    std::vector<Rgb> grays;
    for (unsigned i = 0; i < 256; ++i)
        grays.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    kinds.push_back({"8 bits without a palette", gray8, grays});
    PcxLayout rgb = indexed(5, 8, 3);
    rgb.rgba = colourPixel;
    kinds.push_back({"3 planes of 8 bits", rgb, {}});
    PcxLayout rgba = indexed(5, 8, 4);
    rgba.rgba = colourPixel;
    kinds.push_back({"4 planes of 8 bits, alpha over white", rgba, {}});
    // Layouts writers use: runs that go on into the next line, lines of an
    // even length with padding, a picture that does not start at 0, 0.
    PcxLayout across = indexed8;
    across.runsAcrossLines = true;
    across.index = [](uint32_t, uint32_t y) { return y / 3 * 9; };
    kinds.push_back({"8 bits, runs across line ends", across, colours256()});
    PcxLayout padded = indexed(5, 4, 1);
    padded.planeBytes = 20;
    padded.padding = 0xEE;
    padded.left = 100;
    padded.top = 7;
    kinds.push_back({"4 bits, padded lines, offset", padded, headerColours(padded, 16)});
    PcxLayout monoAcross = mono;
    monoAcross.runsAcrossLines = true;
    monoAcross.width = 40;
    monoAcross.index = [](uint32_t, uint32_t y) { return y < 10 ? 1u : 0u; };
    kinds.push_back({"1 bit, runs across line ends", monoAcross, {WHITE, BLACK}});
    return kinds;
}

Bytes shownPixels(const Kind& kind)
{
    Bytes rgb;
    for (uint32_t y = 0; y < kind.layout.height; ++y)
        for (uint32_t x = 0; x < kind.layout.width; ++x) {
            Rgb c;
            if (kind.shown.empty()) {
                Rgba p = kind.layout.rgba(x, y);
                const uint8_t a = kind.layout.planes == 4 ? p[3] : 255;
                c = {overWhiteByHand(p[0], a), overWhiteByHand(p[1], a), overWhiteByHand(p[2], a)};
            } else {
                c = kind.shown[kind.layout.index(x, y)];
            }
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

TEST(PcxFiles, EveryKindPlacesAsTheQ0OfTheColoursItShows)
{
    for (const Kind& kind : kinds())
        expectPlacedAsQ0(kind.what, "PIC.PCX", makePcx(kind.layout), shownPixels(kind), kind.layout.width,
                         kind.layout.height);
}

TEST(PcxFiles, ThroughAPipeAsFromTheFile)
{
    for (const Kind& kind : kinds())
        expectSameThroughPipes(kind.what, "PIC.PCX", makePcx(kind.layout), {"-q"});
}

// The 256 colours are the last 769 bytes of the file, whatever stands
// between them and the pixels; bytes after them leave the picture gray.
TEST(PcxFiles, TheEightBitPaletteIsTheEndOfTheFile)
{
    PcxLayout layout = indexed(5, 8, 1);
    const std::vector<Rgb> palette = colours256();
    Bytes marked{0x0C};
    for (const Rgb& c : palette)
        marked.insert(marked.end(), c.begin(), c.end());
    struct Case {
        const char* what;
        Bytes trailer;
        bool coloured;
    };
    Bytes junk(3000, 0x5A);   // longer than the pixels could ever take
    Bytes far = junk;
    far.insert(far.end(), marked.begin(), marked.end());
    Bytes near(marked);
    near.insert(near.begin(), 5, 0x17);
    Bytes after = marked;
    after.insert(after.end(), 10, 0);
    const Case cases[] = {
        {"right after the pixels", marked, true},
        {"after a few other bytes", near, true},
        {"after more bytes than the pixels take", far, true},
        {"followed by other bytes", after, false},
    };
    for (const Case& c : cases) {
        layout.trailer = c.trailer;
        Kind kind{c.what, layout, palette};
        if (!c.coloured)
            for (unsigned i = 0; i < 256; ++i)
                kind.shown[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
        const Bytes pcx = makePcx(layout);
        expectPlacedAsQ0(c.what, "PIC.PCX", pcx, shownPixels(kind), WIDTH, HEIGHT);
        expectSameThroughPipes(c.what, "PIC.PCX", pcx);
    }
}

// The rows of a PCX file without the bits past the width, which hold no
// pixel (-n sets them).
std::vector<Bytes> pixelBits(const Bytes& pcx)
{
    const unsigned width = word(pcx, 8) - word(pcx, 4) + 1;
    std::vector<Bytes> rows = decodePcxRows(pcx);
    for (Bytes& row : rows)
        if (width % 8 != 0 && !row.empty())
            row[(width - 1) / 8] = static_cast<uint8_t>(row[(width - 1) / 8] & (0xFF00u >> (width % 8)));
    return rows;
}

// What dithra writes reads back as the palmtop shows it: converted again
// with -o (and -t, so the frame is the picture's), the same bits.
TEST(PcxFiles, DithrasOwnFilesReadBackBitForBit)
{
    const Bytes source = makeGrayBmp(300, 170, [](int x, int y) { return static_cast<uint8_t>((x * 5 + y * 3) % 256); });
    const std::vector<std::vector<std::string>> frames = {{}, {"-x100", "-y37"}, {"-i"}, {"-n", "-x17", "-y480"}};
    for (const auto& frame : frames) {
        Outcome first = convert({{"PIC.bmp", source}}, "PIC.bmp", frame);
        ASSERT_EQ(first.exitCode, 0) << first.console;
        Outcome again = convert({{"FIRST.PCX", first.pcx}}, "FIRST.PCX", {"-o", "-t"});
        ASSERT_EQ(again.exitCode, 0) << again.console;
        EXPECT_EQ(word(again.pcx, 8), word(first.pcx, 8)) << frame.size();
        EXPECT_EQ(word(again.pcx, 10), word(first.pcx, 10)) << frame.size();
        EXPECT_EQ(pixelBits(again.pcx), pixelBits(first.pcx)) << frame.size() << " options";
    }
}

TEST(PcxFiles, EveryCutIsRefused)
{
    const std::vector<std::string> messages = {" error: Abnormal end of ", " error: Unknown picture format "};
    PcxLayout rgb = indexed(5, 8, 3);
    rgb.rgba = colourPixel;
    rgb.width = 9;
    rgb.height = 5;
    PcxLayout indexed8 = indexed(5, 8, 1);
    indexed8.width = 9;
    indexed8.height = 5;
    indexed8.endPalette = colours256();
    PcxLayout mono = indexed(5, 1, 1);
    mono.height = 6;
    for (const PcxLayout& layout : {rgb, indexed8, mono}) {
        const Bytes pcx = makePcx(layout);
        ASSERT_EQ(convert({{"PIC.PCX", pcx}}, "PIC.PCX", {}).exitCode, 0);
        // Cut inside the palette at the end, an 8-bit file is one without
        // it, which converts as gray.
        const size_t pixelsEnd = pcx.size() - (layout.endPalette.empty() ? 0 : PCX_PALETTE_BYTES);
        for (size_t size = 0; size < pixelsEnd; ++size) {
            Outcome cut = convert({{"PIC.PCX", Bytes(pcx.begin(), pcx.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.PCX", {});
            ASSERT_TRUE(isRefusal(cut, messages, "PIC.PCX")) << size << " of " << pcx.size() << ": " << cut.console;
        }
    }
}

TEST(PcxFiles, HeadersThatDescribeNoPictureAreRefused)
{
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"2 bits in 3 planes", 3, {2}, " error: Can't decode PCX "},
        {"8 bits in 2 planes", 65, {2}, " error: Can't decode PCX "},
        {"no planes", 65, {0}, " error: Can't decode PCX "},
        {"lines shorter than the width", 66, {4, 0}, " error: Can't decode PCX "},
        {"no bytes in a line", 66, {0, 0}, " error: Can't decode PCX "},
        {"right edge left of the left one", 4, {50, 0}, " error: Bad picture size "},
        {"bottom above the top", 6, {40, 0}, " error: Bad picture size "},
        {"version 1", 1, {1}, " error: Unknown picture format "},
        {"no run-length encoding", 2, {0}, " error: Unknown picture format "},
        {"3 bits", 3, {3}, " error: Unknown picture format "},
    };
    PcxLayout layout = indexed(5, 8, 3);
    layout.rgba = colourPixel;
    const Bytes good = makePcx(layout);
    for (const Case& c : cases) {
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<ptrdiff_t>(c.offset));
        Outcome refused = convert({{"PIC.PCX", bad}}, "PIC.PCX", {});
        EXPECT_TRUE(isRefusal(refused, {c.message}, "PIC.PCX")) << c.what << ": " << refused.console;
    }
}

// A header may promise any size; the run ends where the file does, at the
// cost of what it holds.
TEST(PcxFiles, AHugePictureOfAFewBytesEndsAtOnce)
{
    PcxLayout layout = indexed(5, 1, 1);
    Bytes pcx = makePcx(layout);
    pcx.resize(128);
    pcx[8] = 0xFF;   // 65,536 x 65,536
    pcx[9] = 0xFF;
    pcx[10] = 0xFF;
    pcx[11] = 0xFF;
    pcx[66] = 0x00;
    pcx[67] = 0x20;
    pcx.insert(pcx.end(), {0xFF, 0x00, 0xFF, 0x00});
    Outcome refused = convert({{"PIC.PCX", pcx}}, "PIC.PCX", {});
    EXPECT_TRUE(isRefusal(refused, {" error: Abnormal end of "}, "PIC.PCX")) << refused.console;
}

} // namespace

} // namespace dithra::test
