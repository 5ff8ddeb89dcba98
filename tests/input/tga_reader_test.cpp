// TGA files as whole runs: every type and depth, raw and run-length, both
// origins and both directions, place as the Q0 picture of what they show
// (alpha over white); what stands before and after the pixels is passed
// over; cut and damaged files are refused.
#include "input/tga_reader.h"
#include "support/conversions.h"
#include "support/small_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

// 41 by 27 is chosen against the blocks of colourAt: 41 = 8 x 5 + 1 and 27 = 13 x 2 + 1, so the
// last block of a line is one pixel wide and the last row of blocks one line high.
constexpr uint32_t WIDTH = 41;
constexpr uint32_t HEIGHT = 27;

// Rounds to the nearest level. An alpha of 255 gives c back and an alpha of 0 gives 255. For c =
// 100 and a = 128 it is (12800 + 32385 + 127) / 255 = 177.
uint8_t overWhiteByHand(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }

// A channel kept in 5 bits, as shown: rounded to the nearest of 0..255.
uint8_t fiveBits(uint8_t v) { return static_cast<uint8_t>(((v >> 3) * 255 + 15) / 31); }

// Blocks of five by two pixels of one colour, so run-length files have
// runs and literal stretches both.
Rgba colourAt(uint32_t x, uint32_t y)
{
    // Within the picture bx runs from 0 to 8 and by from 0 to 13.
    const uint32_t bx = x / 5;
    const uint32_t by = y / 2;
    // Alpha falls on both sides of 128, 0 in the first block and 3 x 45 = 135 in the fourth, so a
    // file with one alpha bit shows both white and coloured blocks.
    return {static_cast<uint8_t>(bx * 37 + by * 3), static_cast<uint8_t>(by * 19), static_cast<uint8_t>((bx * by * 7) % 256),
            static_cast<uint8_t>((bx * 45 + by * 11) % 256)};
}

// For a count up to 256 the green values 255 - i all differ, so with 24-bit entries a wrong index
// shows as a wrong colour.
std::vector<Rgba> mapColours(size_t count)
{
    std::vector<Rgba> map;
    for (size_t i = 0; i < count; ++i)
        map.push_back({static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * i),
                       static_cast<uint8_t>(i * 17)});
    return map;
}

// One file to build, with the name that a failed check prints.
struct Variant {
    std::string what;
    TgaLayout layout;
};

// The pixel function's result means different things by type: a colour with alpha for type 2, a
// level and an alpha for type 3, an index alone for type 1. shownAt reads it back by the same
// rule.
TgaLayout layoutOf(uint8_t imageType, uint8_t depth)
{
    TgaLayout layout;
    layout.width = WIDTH;
    layout.height = HEIGHT;
    layout.imageType = imageType;
    layout.depth = depth;
    layout.pixel = colourAt;
    // The mask takes the run-length bit off, so 3 and 11 are both gray. One-bit files keep only
    // the lowest bit of the level, which makes it 0 or 1. The depth is captured by value because
    // the function outlives this call.
    if ((imageType & 7) == 3)
        layout.pixel = [depth](uint32_t x, uint32_t y) {
            Rgba c = colourAt(x, y);
            return Rgba{depth == 1 ? static_cast<uint8_t>(c[0] & 1) : c[0], 0, 0, c[3]};
        };
    // The index is taken modulo 256 and the map has 256 entries, so none falls outside. Pixel (12,
    // 5) has 2 x 23 + 2 x 41 = 128.
    if ((imageType & 7) == 1) {
        layout.withMap = true;
        layout.map = mapColours(256);
        layout.pixel = [](uint32_t x, uint32_t y) { return Rgba{static_cast<uint8_t>((x / 5 * 23 + y / 2 * 41) % 256), 0, 0, 0}; };
    }
    return layout;
}

std::vector<Variant> variants()
{
    std::vector<Variant> v;
    // Adding 8 to a type makes it the run-length one: 1, 2 and 3 become 9, 10 and 11.
    for (uint8_t runLength : {uint8_t{0}, uint8_t{8}}) {
        const std::string kind = runLength ? ", run-length" : "";
        auto add = [&](const std::string& what, const TgaLayout& layout) { v.push_back({what + kind, layout}); };
        add("mapped, 24-bit map", layoutOf(static_cast<uint8_t>(1 + runLength), 8));
        TgaLayout map32 = layoutOf(static_cast<uint8_t>(1 + runLength), 8);
        map32.mapEntryBits = 32;
        add("mapped, 32-bit map with alpha", map32);
        TgaLayout map16 = layoutOf(static_cast<uint8_t>(1 + runLength), 8);
        map16.mapEntryBits = 16;
        add("mapped, 16-bit map", map16);
        TgaLayout grayMap = layoutOf(static_cast<uint8_t>(1 + runLength), 8);
        grayMap.mapEntryBits = 8;
        add("mapped, a map of grays", grayMap);
        // The indices stored in the file count from 10 here, so index 17 means entry 7 of the map.
        // A reader that ignored the first entry's number would show other colours.
        TgaLayout late = layoutOf(static_cast<uint8_t>(1 + runLength), 8);
        late.mapFirst = 10;
        late.map = mapColours(100);
        late.pixel = [](uint32_t x, uint32_t y) { return Rgba{static_cast<uint8_t>(10 + (x / 5 + y) % 100), 0, 0, 0}; };
        add("mapped, the map from entry 10", late);
        add("gray", layoutOf(static_cast<uint8_t>(3 + runLength), 8));
        TgaLayout grayAlpha = layoutOf(static_cast<uint8_t>(3 + runLength), 16);
        grayAlpha.alphaBits = 8;
        add("gray and alpha", grayAlpha);
        add("one-bit gray", layoutOf(static_cast<uint8_t>(3 + runLength), 1));
        add("15 bits", layoutOf(static_cast<uint8_t>(2 + runLength), 15));
        add("16 bits, no alpha bits", layoutOf(static_cast<uint8_t>(2 + runLength), 16));
        TgaLayout alpha16 = layoutOf(static_cast<uint8_t>(2 + runLength), 16);
        alpha16.alphaBits = 1;
        add("16 bits, one alpha bit", alpha16);
        add("24 bits", layoutOf(static_cast<uint8_t>(2 + runLength), 24));
        TgaLayout alpha32 = layoutOf(static_cast<uint8_t>(2 + runLength), 32);
        alpha32.alphaBits = 8;
        add("32 bits", alpha32);
        // shownAt blends the fourth byte at 32 bits whatever alphaBits says, so this variant must
        // show the same picture as the one before it. At 16 bits the alpha bit counts only when
        // alphaBits is above 0.
        add("32 bits, no alpha bits", layoutOf(static_cast<uint8_t>(2 + runLength), 32));
        for (bool top : {false, true})
            for (bool right : {false, true}) {
                TgaLayout turned = layoutOf(static_cast<uint8_t>(2 + runLength), 24);
                turned.topFirst = top;
                turned.rightToLeft = right;
                add(std::string(top ? "top" : "bottom") + (right ? " right" : " left") + " origin", turned);
            }
        // A true-colour picture does not use its map, but the map still stands before the pixels:
        // 200 bytes of ID and 40 x 4 bytes of map have to be passed over to reach the first pixel.
        TgaLayout extras = layoutOf(static_cast<uint8_t>(2 + runLength), 24);
        extras.imageId = Bytes(200, 'i');
        extras.withMap = true;
        extras.mapEntryBits = 32;
        extras.map = mapColours(40);
        // The footer is 26 bytes: eight zero bytes, the 17 characters of the signature from byte
        // 8, and a last byte that stays zero.
        extras.trailer = Bytes(26, 0);
        const std::string footer = "TRUEVISION-XFILE.";
        std::copy(footer.begin(), footer.end(), extras.trailer.begin() + 8);
        add("24 bits with an image ID, a map and a footer", extras);
    }
    // Packets exist in run-length files alone, so this variant stands outside the loop over both
    // kinds.
    TgaLayout lineRuns = layoutOf(10, 24);
    lineRuns.runsAcrossLines = false;
    v.push_back({"run-length packets within lines", lineRuns});
    return v;
}

// Expects what a map entry shows: blended over white at 32 bits, as it is at 24, its first value
// as a gray at 8, and five bits a channel at 16, where the entry's alpha is not looked at.
Rgb mapShown(const TgaLayout& l, const Rgba& entry)
{
    if (l.mapEntryBits == 32)
        return {overWhiteByHand(entry[0], entry[3]), overWhiteByHand(entry[1], entry[3]), overWhiteByHand(entry[2], entry[3])};
    if (l.mapEntryBits == 24)
        return {entry[0], entry[1], entry[2]};
    if (l.mapEntryBits == 8)
        return {entry[0], entry[0], entry[0]};
    return {fiveBits(entry[0]), fiveBits(entry[1]), fiveBits(entry[2])};
}

// Works from the layout's pixel function and never from the file's bytes, so an error in reading
// cannot cancel itself out in the expectation.
Rgb shownAt(const TgaLayout& l, uint32_t x, uint32_t y)
{
    const Rgba p = l.pixel(x, y);
    switch (l.imageType & 7) {
    // l.map holds only the entries from mapFirst on, so that number is taken off the index first.
    case 1: return mapShown(l, l.map[p[0] - l.mapFirst]);
    case 3: {
        const uint8_t level = l.depth == 1 ? (p[0] ? 255 : 0) : l.depth == 16 ? overWhiteByHand(p[0], p[3]) : p[0];
        return {level, level, level};
    }
    default: break;
    }
    if (l.depth == 24)
        return {p[0], p[1], p[2]};
    if (l.depth == 32)
        return {overWhiteByHand(p[0], p[3]), overWhiteByHand(p[1], p[3]), overWhiteByHand(p[2], p[3])};
    // One bit can only say shown or not shown: an alpha below 128 leaves the white ground, and
    // anything else shows the colour in full.
    if (l.depth == 16 && l.alphaBits > 0 && p[3] < 128)
        return {255, 255, 255};
    return {fiveBits(p[0]), fiveBits(p[1]), fiveBits(p[2])};
}

// Gives the lines from the top and the pixels from the left for every layout, whatever origin the
// file is stored with.
Bytes shownPixels(const TgaLayout& l)
{
    Bytes rgb;
    for (uint32_t y = 0; y < l.height; ++y)
        for (uint32_t x = 0; x < l.width; ++x) {
            Rgb c = shownAt(l, x, y);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

// The placement samples the lines as stored: a file of the bottom line
// first places as the BMP of what it shows, one of the top line first as
// the Q0 picture; every file, mirrored ones too, shows it under -o.
TEST(TgaFiles, EveryTypeDepthAndOriginPlacesAsWhatItShows)
{
    for (const Variant& v : variants()) {
        const Bytes tga = makeTga(v.layout);
        const Bytes shown = shownPixels(v.layout);
        expectShownAsQ0(v.what, "PIC.TGA", tga, shown, WIDTH, HEIGHT);
        // A mirrored file is sampled along its stored lines, from the right, so neither reference
        // below fits it and the check above is the one it gets.
        if (v.layout.rightToLeft)
            continue;
        if (v.layout.topFirst)
            expectPlacedAsQ0(v.what, "PIC.TGA", tga, shown, WIDTH, HEIGHT);
        else
            expectPlacedAsBmp(v.what, "PIC.TGA", tga, shown, WIDTH, HEIGHT);
    }
}

TEST(TgaFiles, ThroughAPipeAsFromTheFile)
{
    // The mirrored variants can take part here, as each file is compared with itself and needs no
    // reference picture.
    for (const Variant& v : variants())
        expectSameThroughPipes(v.what, "PIC.TGA", makeTga(v.layout), {"-q"});
}

// Every extension of the format's names counts, in any case; another name
// keeps that name's refusal.
TEST(TgaFiles, KnownByTheNameAndTheHeaderTogether)
{
    const Bytes tga = makeTga(layoutOf(2, 24));
    for (const char* name : {"PIC.TGA", "pic.tga", "PIC.ICB", "PIC.VDA", "pic.vst"})
        EXPECT_EQ(convert({{name, tga}}, name, {}).exitCode, 0) << name;
    // A TGA file has no signature at its start, so the same bytes under another format's name, or
    // under an unknown one, are not taken for TGA.
    EXPECT_TRUE(isRefusal(convert({{"PIC.bmp", tga}}, "PIC.bmp", {}), {" error: Not a BMP file "}, "PIC.bmp"));
    EXPECT_TRUE(isRefusal(convert({{"PIC.dat", tga}}, "PIC.dat", {}), {" error: Unknown picture format "}, "PIC.dat"));
}

TEST(TgaFiles, EveryCutIsRefused)
{
    const std::vector<std::string> messages = {" error: Abnormal end of ", " error: Unknown picture format "};
    TgaLayout small = layoutOf(10, 24);
    small.width = 12;
    small.height = 5;
    // The indices go up to 5 x 7 + 3 = 38, inside the map of 60 entries, so a refusal can come
    // only from the cut.
    TgaLayout mapped = layoutOf(1, 8);
    mapped.width = 6;
    mapped.height = 4;
    mapped.imageId = Bytes(5, 'x');
    mapped.map = mapColours(60);
    mapped.pixel = [](uint32_t x, uint32_t y) { return Rgba{static_cast<uint8_t>(x * 7 + y), 0, 0, 0}; };
    TgaLayout gray1 = layoutOf(11, 1);
    for (const TgaLayout& layout : {small, mapped, gray1}) {
        const Bytes tga = makeTga(layout);
        // The whole file must convert first, or the refusals below would prove nothing about the
        // cuts.
        ASSERT_EQ(convert({{"PIC.TGA", tga}}, "PIC.TGA", {}).exitCode, 0);
        for (size_t size = 0; size < tga.size(); ++size) {
            Outcome cut = convert({{"PIC.TGA", Bytes(tga.begin(), tga.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.TGA", {});
            ASSERT_TRUE(isRefusal(cut, messages, "PIC.TGA")) << size << " of " << tga.size() << ": " << cut.console;
        }
    }
}

TEST(TgaFiles, DamagedFilesAreRefused)
{
    // One byte of a well-formed file, at the given offset, is replaced by the value, and the run
    // must end with the message.
    struct Case {
        const char* what;
        TgaLayout layout;
        size_t offset;
        uint8_t value;
        std::string message;
    };
    TgaLayout late = layoutOf(1, 8);
    late.mapFirst = 10;
    late.map = mapColours(20);
    late.pixel = [](uint32_t x, uint32_t) { return Rgba{static_cast<uint8_t>(10 + x % 20), 0, 0, 0}; };
    // The indices of late begin behind an 18-byte header and 20 entries of 3 bytes, at 78, so both
    // cases change the sixth one. The map covers 10 to 29, and 9 and 30 lie just outside it on
    // either side.
    const Case cases[] = {
        {"interleaved lines", layoutOf(2, 24), 17, 0x40, " error: Can't decode TGA "},
        {"an index below the map", late, 18 + 20 * 3 + 5, 9, " error: Colour outside the palette in "},
        {"an index beyond the map", late, 18 + 20 * 3 + 5, 30, " error: Colour outside the palette in "},
        {"a mapped picture without a map", layoutOf(1, 8), 1, 0, " error: Unknown picture format "},
        {"a map of 12-bit entries", layoutOf(1, 8), 7, 12, " error: Unknown picture format "},
        {"16-bit indices", layoutOf(1, 8), 16, 16, " error: Unknown picture format "},
        {"Huffman coding", layoutOf(2, 24), 2, 32, " error: Unknown picture format "},
        {"no width", layoutOf(2, 24), 12, 0, " error: Bad picture size "},
    };
    for (const Case& c : cases) {
        Bytes tga = makeTga(c.layout);
        tga[c.offset] = c.value;
        // The width is a field of two bytes, and it is zero only when both are.
        if (c.offset == 12)
            tga[13] = 0;
        Outcome refused = convert({{"PIC.TGA", tga}}, "PIC.TGA", {});
        EXPECT_TRUE(isRefusal(refused, {c.message}, "PIC.TGA")) << c.what << ": " << refused.console;
    }
}

// A header may promise 65,535 x 65,535 pixels; a file of a few packets
// ends the run where it ends.
TEST(TgaFiles, AHugePictureOfAFewBytesEndsAtOnce)
{
    TgaLayout layout = layoutOf(10, 24);
    layout.width = 1;
    layout.height = 1;
    Bytes tga = makeTga(layout);
    tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;
    // Each 0xFF opens a run of 128 pixels, so the two packets give 256 pixels where the header
    // promises over four thousand million.
    tga.insert(tga.end(), {0xFF, 1, 2, 3, 0xFF, 4, 5, 6});
    Outcome refused = convert({{"PIC.TGA", tga}}, "PIC.TGA", {});
    EXPECT_TRUE(isRefusal(refused, {" error: Abnormal end of "}, "PIC.TGA")) << refused.console;
}

} // namespace

} // namespace dithra::test
