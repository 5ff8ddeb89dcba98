// ICO and CUR files as whole runs: the largest entry is shown, wherever it
// is stored; a bitmap entry of every depth places as the BMP of its colours
// with the masked pixels white (a 32-bit one by its alpha over white), a PNG
// entry as the Q0 picture of its pixels; cut and damaged files are refused.
#include "input/ico_reader.h"
#include "input/png_source.h"
#include "support/conversions.h"
#include "support/encoded_pictures.h"
#include "support/small_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

// Builds icon and cursor files in memory, runs whole conversions on them and compares the result
// with colours worked out by hand. A builder makes each entry's picture together with the pixels
// it should show, so the expectation does not come from the reader under test. The tests then
// combine entries into files, choose the order in which they are stored, and check either the
// placement or the exact refusal. Runs that need a PNG decoder depend on PNG_FORMAT.built.
constexpr int WIDTH = 20;
constexpr int HEIGHT = 14;
constexpr Rgb WHITE = {255, 255, 255};

// Blends a colour over white by its alpha; the 127 rounds the division to nearest. Colour 0 at
// alpha 128 gives (0 + 32385 + 127) / 255 = 127, and alpha 0 gives 255 whatever the colour.
uint8_t overWhiteByHand(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255); }
// What is left of a channel stored in five bits and widened again, rounded to nearest: 100 becomes
// 12, then (3060 + 15) / 31 = 99, while 255 stays 255.
uint8_t fiveBits(uint8_t v) { return static_cast<uint8_t>(((v >> 3) * 255 + 15) / 31); }

bool maskedAt(int x, int y) { return (x + 2 * y) % 7 == 0 || x == 0; }

// Up to 8 bits the picture has a full palette and an index function, and returns before rgb and
// alpha are set; deeper pictures have those two and no palette.
BmpPicture pictureOf(int bits, int width = WIDTH, int height = HEIGHT)
{
    BmpPicture p;
    p.width = width;
    p.height = height;
    if (bits <= 8) {
        const int entries = 1 << bits;
        for (int i = 0; i < entries; ++i)
            p.palette.push_back({static_cast<uint8_t>(i * 255 / (entries - 1)), static_cast<uint8_t>(i * 37),
                                 static_cast<uint8_t>(255 - i * 3)});
        // The lambda outlives this call inside the returned picture, so it must hold its own copy
        // of entries.
        p.index = [entries](int x, int y) { return static_cast<uint8_t>((x * 3 + y * 5) % entries); };
        return p;
    }
    p.rgb = [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x * 12), static_cast<uint8_t>(y * 18), static_cast<uint8_t>((x * y * 5) % 256)};
    };
    p.alpha = [](int x, int y) { return static_cast<uint8_t>((x * 13 + y * 29) % 256); };
    return p;
}

// One directory entry with what it should look like. Here width and height are the picture's true
// size; the ones inside image are the directory's bytes, which a test may make differ.
struct Entry {
    std::string what;
    IcoImage image;
    Bytes shown;     // the colours as shown, top line first
    int width;
    int height;
    bool png;
};

// The alpha flag matters only at 32 bits: without it every alpha is 0, and the expected colours
// then come from the mask as at the lower depths.
Entry bitmapEntry(int bits, bool alpha = true, int width = WIDTH, int height = HEIGHT)
{
    BmpPicture p = pictureOf(bits, width, height);
    if (!alpha)
        p.alpha = [](int, int) { return uint8_t{0}; };
    const bool byAlpha = bits == 32 && alpha;
    Entry entry{std::to_string(bits) + " bits" + (bits == 32 ? (alpha ? ", alpha" : ", alpha 0") : ""), {}, {}, width,
                height, false};
    entry.image.picture = makeIconBitmap(p, BmpVariant{40, static_cast<uint16_t>(bits)}, maskedAt);
    entry.image.width = static_cast<uint8_t>(width);
    entry.image.height = static_cast<uint8_t>(height);
    entry.image.bits = static_cast<uint16_t>(bits);
    // The directory's colour count is a single byte: 2 and 16 fit, the 256 of 8 bits does not and
    // is listed as 0, as are the depths without a palette.
    entry.image.colours = bits <= 4 ? static_cast<uint8_t>(1 << bits) : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb c = colourAt(p, x, y);
            // The loss to five bits comes before the mask is applied, so masked pixels are exactly
            // white.
            if (bits == 16)
                c = {fiveBits(c[0]), fiveBits(c[1]), fiveBits(c[2])};
            // With alpha in use the mask is left out of the expectation, although the bitmap still
            // carries one.
            if (byAlpha) {
                const uint8_t a = p.alpha(x, y);
                c = {overWhiteByHand(c[0], a), overWhiteByHand(c[1], a), overWhiteByHand(c[2], a)};
            } else if (maskedAt(x, y)) {
                c = WHITE;
            }
            entry.shown.insert(entry.shown.end(), c.begin(), c.end());
        }
    return entry;
}

Entry pngEntry(uint32_t width, uint32_t height)
{
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colourType = 6;
    layout.sample = [](uint32_t x, uint32_t y, unsigned c) { return c == 3 ? (x * 9 + y * 4) % 256 : (x * 5 + y * 3 + c * 70) % 256; };
    Entry entry{"PNG", {}, {}, static_cast<int>(width), static_cast<int>(height), true};
    entry.image.picture = makePng(layout);
    // A side of 256 or more does not fit the directory's byte and is listed as 0; the true size
    // stays in the PNG's own header.
    entry.image.width = width >= 256 ? 0 : static_cast<uint8_t>(width);
    entry.image.height = height >= 256 ? 0 : static_cast<uint8_t>(height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t a = static_cast<uint8_t>(layout.sample(x, y, 3));
            for (unsigned c = 0; c < 3; ++c)
                entry.shown.push_back(overWhiteByHand(static_cast<uint8_t>(layout.sample(x, y, c)), a));
        }
    return entry;
}

// Cursors, too, are converted under the name PIC.ico, so only the file's content tells them from
// icons.
void expectShows(const std::string& what, const Bytes& ico, const Entry& entry)
{
    const uint32_t width = static_cast<uint32_t>(entry.width);
    const uint32_t height = static_cast<uint32_t>(entry.height);
    if (entry.png)
        expectPlacedAsQ0(what, "PIC.ico", ico, entry.shown, width, height);
    else
        expectPlacedAsBmp(what, "PIC.ico", ico, entry.shown, width, height);
}

TEST(IcoFiles, EveryKindOfEntryPlacesAsWhatItShows)
{
    std::vector<Entry> entries = {bitmapEntry(1), bitmapEntry(4), bitmapEntry(8), bitmapEntry(16),
                                  bitmapEntry(24), bitmapEntry(32), bitmapEntry(32, false)};
    if (PNG_FORMAT.built)
        entries.push_back(pngEntry(WIDTH, HEIGHT));
    for (const Entry& entry : entries) {
        expectShows(entry.what, makeIco({entry.image}), entry);
        expectShows(entry.what + " of a cursor", makeIco({entry.image}, 2), entry);
    }
    // A 32-bit entry whose size leaves its mask out, as Pillow writes it,
    // at the file's end: its alpha alone counts, and no mask is read.
    Entry unmasked = bitmapEntry(32);
    // A mask line of 20 pixels takes 20 bits, padded to 4 bytes, so 4 x 14 = 56 bytes come off the
    // end. The smaller entry is stored first, which leaves nothing after the cut pixels.
    unmasked.image.picture.resize(unmasked.image.picture.size() - 4 * HEIGHT);
    IcoImage smaller = bitmapEntry(8, true, 4, 4).image;
    expectShows("32 bits without a mask", makeIco({unmasked.image, smaller}, 1, {1, 0}), unmasked);
}

// The largest area first, then the deepest, then the first in the
// directory; the directory's 0 is 256; the entries may be stored in any
// order after it.
TEST(IcoFiles, TheLargestEntryIsShown)
{
    const Entry small = bitmapEntry(32, true, 16, 16);
    const Entry shallow = bitmapEntry(8, true, 24, 24);
    const Entry deep = bitmapEntry(32, true, 24, 24);
    const Entry tall = bitmapEntry(4, true, 16, 40);
    // The case refers to its expected entry instead of copying it, so the entries above must
    // outlive the table.
    struct Case {
        const char* what;
        std::vector<IcoImage> images;
        std::vector<size_t> storage;
        const Entry& shown;
    };
    // Shows the same pixels as the 8-bit entry but tells neither depth nor colours, so it can be
    // preferred to the 32-bit one only if an untold depth ranks above 32.
    IcoImage untold = shallow.image;
    untold.bits = 0;
    untold.colours = 0;
    IcoImage deepSecond = deep.image;
    const std::vector<Case> cases = {
        {"the largest area", {small.image, tall.image, shallow.image}, {}, tall},
        {"the deepest of the largest", {shallow.image, deep.image, small.image}, {2, 1, 0}, deep},
        {"a depth not told is the deepest", {deep.image, untold, small.image}, {1, 2, 0}, shallow},
        {"the first of equals", {deep.image, deepSecond}, {1, 0}, deep},
    };
    for (const Case& c : cases)
        expectShows(c.what, makeIco(c.images, 1, c.storage), c.shown);
    expectSameThroughPipes("stored in reverse", "PIC.ico", makeIco(cases[1].images, 1, cases[1].storage));

    // A cursor's directory has no depth: its colours tell it.
    IcoImage colours16 = bitmapEntry(4, true, 24, 24).image;
    IcoImage colours2 = bitmapEntry(1, true, 24, 24).image;
    // In a cursor these two fields hold the hot spot. They are equal in both entries, so a reader
    // that took them for planes and depth would see a tie and show the 2-colour entry, which comes
    // first.
    colours16.planes = colours2.planes = 3;   // hot spots
    colours16.bits = colours2.bits = 5;
    expectShows("a cursor's deepest", makeIco({colours2, colours16}, 2), bitmapEntry(4, true, 24, 24));

    if (!PNG_FORMAT.built)
        return;
    // Listed as 0 x 0: read as 256 x 256 it beats 24 x 24, read literally it would lose. The
    // placement must still use the PNG's own 300 x 260.
    const Entry large = pngEntry(300, 260);
    const Bytes ico = makeIco({deep.image, large.image}, 1, {1, 0});
    expectShows("a PNG listed as 256", ico, large);
    expectSameThroughPipes("a PNG entry", "PIC.ico", ico);
}

// Every length from 0 to one byte short of the whole is tried, each as a run of its own, so the
// time taken grows with the size of these pictures.
TEST(IcoFiles, EveryCutIsRefused)
{
    const std::vector<std::string> messages = {" error: Abnormal end of ", " error: Unknown picture format ",
                                               " error: Can't decode PNG "};
    std::vector<IcoImage> images = {bitmapEntry(8, true, 9, 5).image, bitmapEntry(32, true, 12, 6).image};
    if (PNG_FORMAT.built)
        images.push_back(pngEntry(3, 3).image);
    for (size_t shown = 0; shown < images.size(); ++shown) {
        // The entry shown is the first in the directory and stored last,
        // so that every cut reaches it.
        std::vector<IcoImage> ordered = images;
        std::swap(ordered[shown], ordered.front());
        // Only the directory's width changes, which makes this entry the largest: the 9 x 5 one
        // counts as 500 against 72 for 12 x 6. The bitmap keeps its real size.
        ordered.front().width = 100;
        std::vector<size_t> storage;
        for (size_t i = 1; i < ordered.size(); ++i)
            storage.push_back(i);
        storage.push_back(0);
        const Bytes ico = makeIco(ordered, 1, storage);
        // The uncut file must convert, or the refusals below would prove nothing about the cuts.
        ASSERT_EQ(convert({{"PIC.ico", ico}}, "PIC.ico", {}).exitCode, 0) << shown;
        for (size_t size = 0; size < ico.size(); ++size) {
            Outcome cut = convert({{"PIC.ico", Bytes(ico.begin(), ico.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.ico", {});
            ASSERT_TRUE(isRefusal(cut, messages, "PIC.ico")) << size << " of " << ico.size() << ": " << cut.console;
        }
    }
}

TEST(IcoFiles, DamagedFilesAreRefused)
{
    const Entry entry = bitmapEntry(8);
    const Bytes good = makeIco({entry.image});
    // The directory starts with 6 bytes and each entry takes 16, so the only bitmap starts at 6 +
    // 16 = 22. Within an entry, the planes are at 4 and the picture's offset at 12.
    constexpr size_t ENTRY_AT = 6;
    constexpr size_t BITMAP_AT = 22;
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // Values are little-endian, and a one-byte patch changes just the low byte. The height counts
    // picture and mask together: E4 FF FF FF is -28, twice 14 lines with the sign turned, and a
    // height of 1 halves to 0. A palette of 4 fails at pixels such as x = 2, y = 0, whose index is
    // 6.
    const Case cases[] = {
        {"a first entry inside the directory", ENTRY_AT + 12, {10, 0, 0, 0}, " error: Unknown picture format "},
        {"an entry beyond the file", ENTRY_AT + 12, {0, 0, 1, 0}, " error: Abnormal end of "},
        {"run-length lines", BITMAP_AT + 16, {1}, " error: Can't decode ICO "},
        {"lines top first", BITMAP_AT + 8, {0xE4, 0xFF, 0xFF, 0xFF}, " error: Can't decode ICO "},
        {"an unknown header", BITMAP_AT, {41}, " error: Can't decode ICO "},
        {"two bits a pixel", BITMAP_AT + 14, {2}, " error: Can't decode ICO "},
        {"a short palette", BITMAP_AT + 32, {4}, " error: Colour outside the palette in "},
        {"one line, half of it mask", BITMAP_AT + 8, {1, 0, 0, 0}, " error: Bad picture size "},
        {"an icon of 3 planes", ENTRY_AT + 4, {3}, " error: Unknown picture format "},
        {"type 3", 2, {3}, " error: Unknown picture format "},
        {"no entries", 4, {0}, " error: Unknown picture format "},
    };
    // A later entry, the one shown, inside the directory.
    IcoImage larger = entry.image;
    larger.width = 100;
    Bytes inside = makeIco({entry.image, larger});
    // Two entries make the directory 6 + 2 x 16 = 38 bytes long, so offset 10 lies inside it. The
    // same fault in the first entry gives "Unknown picture format"; here the file is already taken
    // for an icon.
    inside[ENTRY_AT + 16 + 12] = 10;
    inside[ENTRY_AT + 16 + 13] = 0;
    Outcome insideRefused = convert({{"PIC.ico", inside}}, "PIC.ico", {});
    EXPECT_TRUE(isRefusal(insideRefused, {" error: Can't decode ICO "}, "PIC.ico")) << insideRefused.console;
    for (const Case& c : cases) {
        // Each case patches a fresh copy, so faults do not add up.
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<ptrdiff_t>(c.offset));
        Outcome refused = convert({{"PIC.ico", bad}}, "PIC.ico", {});
        EXPECT_TRUE(isRefusal(refused, {c.message}, "PIC.ico")) << c.what << ": " << refused.console;
    }
}

TEST(IcoFiles, APngEntryWithoutItsLibraryIsRefusedSayingSo)
{
    if (PNG_FORMAT.built)
        GTEST_SKIP() << "built with libspng";
    IcoImage image;
    // Just the PNG signature and the start of its header chunk: enough to recognise the format,
    // with no pixels to decode.
    image.picture = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    image.width = 100;
    Outcome refused = convert({{"PIC.ico", makeIco({bitmapEntry(8).image, image}, 1)}}, "PIC.ico", {});
    EXPECT_EQ(refused.exitCode, 2);
    // The whole console is compared, so the refusal must be the only thing printed after the
    // banner.
    EXPECT_EQ(refused.console, bannerLine() + "\a error: Built without PNG support, can't read PIC.ico\r\n");
}

} // namespace

} // namespace dithra::test
