// The PNG stream's own checks, in whole runs: every chunk's CRC, every cut
// of the file, the zlib stream ending with the picture's rows and its
// Adler-32, the chunks in their places, and the first frame of an
// animation.
#include "input/png_source.h"
#include "input/png_stream.h"
#include "support/conversions.h"
#include "support/encoded_pictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// The undamaged file must convert first, so the refusals after it can only come from the damage.
// Each run then changes one thing: the length of the file, or one chunk's stored CRC.
TEST(PngStream, EveryCutAndEveryBadChecksumIsRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    const std::vector<std::string> messages = {" error: Abnormal end of ", " error: Can't decode PNG "};
    for (bool interlaced : {false, true}) {
        PngLayout layout = pngOf(3, 4, interlaced);
        // The CRC loop below looks up a tEXt chunk by name, so the layout must have one.
        layout.textChunk = true;
        const Bytes png = makePng(layout);
        ASSERT_EQ(convert({{"PIC.png", png}}, "PIC.png", {}).exitCode, 0);
        // The PNG signature takes 8 bytes: the shortest cut holds it alone, the longest lacks just
        // the last byte of the file. Either message is accepted, since a cut may fall anywhere.
        for (size_t size = 8; size < png.size(); ++size) {
            Outcome cut = convert({{"PIC.png", Bytes(png.begin(), png.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.png", {});
            ASSERT_TRUE(isRefusal(cut, messages, "PIC.png")) << size << " of " << png.size() << " bytes: " << cut.console;
        }
        for (const char* chunk : {"IHDR", "tEXt", "PLTE", "tRNS", "IDAT", "IEND"}) {
            Bytes damaged = png;
            // Flipping one bit always changes the stored CRC, while the chunk's length and data
            // stay as they were. The file is not short, so only the decode message will do.
            damaged[pngCrcOffset(png, chunk)] ^= 0x01;
            Outcome refused = convert({{"PIC.png", damaged}}, "PIC.png", {});
            EXPECT_TRUE(isRefusal(refused, {" error: Can't decode PNG "}, "PIC.png")) << chunk << ": " << refused.console;
        }
    }
}

// Damage libspng alone steps over: each is refused with its message, and
// nothing written.
TEST(PngStream, DamageInTheDataAndChunksOutOfPlaceAreRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    const std::string decode = " error: Can't decode PNG ";
    const std::string palette = " error: Colour outside the palette in ";
    struct Case {
        const char* what;
        std::function<void(PngLayout&)> change;
        std::string message;
    };
    // Each change should break one rule only. With 3 palette entries left, 4-bit indices of 3 to
    // 15 have no colour, and tRNS goes too, since it may not be longer than the palette. The
    // Adler-32 is the last 4 bytes of the zlib stream. The extra row is 1 filter byte and (37 * 4
    // + 7) / 8 = 19 bytes of pixels, 20 in all. A PLTE of 48 bytes is 16 entries, the number that
    // 4 bits can index.
    const Case cases[] = {
        {"an index beyond a palette of 3 entries",
         [](PngLayout& p) { p.palette.resize(3); p.transparency.clear(); }, palette},
        {"the zlib stream without its Adler-32", [](PngLayout& p) { p.alterData = [](Bytes& z) { z.resize(z.size() - 4); }; },
         decode},
        {"a wrong Adler-32", [](PngLayout& p) { p.alterData = [](Bytes& z) { z.back() ^= 1; }; }, decode},
        {"bytes after the zlib stream", [](PngLayout& p) { p.alterData = [](Bytes& z) { z.push_back(0); }; }, decode},
        {"a row more than the picture has", [](PngLayout& p) { p.extraRowBytes = Bytes(1 + (37 * 4 + 7) / 8, 0); },
         decode},
        {"tRNS after the pixels",
         [](PngLayout& p) { p.afterData = {{"tRNS", p.transparency}}; p.transparency.clear(); }, decode},
        {"PLTE after the pixels", [](PngLayout& p) { p.afterData = {{"PLTE", Bytes(48, 7)}}; }, decode},
        {"tRNS before PLTE",
         [](PngLayout& p) { p.beforePalette = {{"tRNS", p.transparency}}; p.transparency.clear(); }, decode},
        {"a second tRNS", [](PngLayout& p) { p.beforeData = {{"tRNS", {1, 2}}}; }, decode},
        {"a second PLTE", [](PngLayout& p) { p.beforeData = {{"PLTE", Bytes(48, 7)}}; }, decode},
        {"PLTE in a gray picture", [](PngLayout& p) { p.colourType = 0; p.palette.clear(); p.transparency.clear();
                                                       // The layout's own palette and transparency are
                                                       // cleared first, so this PLTE is the only chunk that
                                                       // colour type 0 forbids.
                                                       p.beforeData = {{"PLTE", Bytes(48, 7)}}; }, decode},
        {"tRNS with alpha", [](PngLayout& p) { p.colourType = 4; p.bitDepth = 8; p.palette.clear(); p.transparency = {0, 1}; }, decode},
        {"IDAT apart from the others", [](PngLayout& p) { p.afterData = {{"tEXt", {'a', 0, 'b'}}, {"IDAT", pngPictureData(p)}}; },
         decode},
    };
    for (bool interlaced : {false, true}) {
        for (const Case& c : cases) {
            // A new layout for each case, or the changes would add up from one to the next.
            PngLayout layout = pngOf(3, 4, interlaced);
            c.change(layout);
            Outcome refused = convert({{"PIC.png", makePng(layout)}}, "PIC.png", {});
            EXPECT_TRUE(isRefusal(refused, {c.message}, "PIC.png")) << c.what << (interlaced ? " (interlaced)" : "")
                                                                    << ": " << refused.console;
        }
    }
    // Empty IDAT chunks after the data, and chunks after it, are no damage.
    PngLayout layout = pngOf(3, 4, false);
    // The empty IDAT directly follows the picture's own, so the IDAT chunks still stand together,
    // unlike the last case above, where tEXt parts them.
    layout.afterData = {{"IDAT", {}}, {"tEXt", {'a', 0, 'b'}}};
    EXPECT_EQ(convert({{"PIC.png", makePng(layout)}}, "PIC.png", {}).exitCode, 0);
}

// An animated PNG shows its first frame: the IDAT when an fcTL stands
// before it, else the first fcTL's fdAT data.
TEST(PngStream, AnimationsShowTheirFirstFrame)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    PngLayout still = pngOf(2, 8, false);
    PngLayout other = still;
    // Other pixels than the still picture's, so the result shows which frame was decoded: sample 1
    // at (2, 3) is 6 + 40 = 46.
    other.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * y + c * 40) & 0xFFu; };
    auto control = [&](uint32_t sequence, uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
        Bytes data;
        for (uint32_t v : {sequence, width, height, x, y})
            appendBig32(data, v);
        // After the five numbers come the delay as a fraction, 1/10 second, and the dispose and
        // blend operations, both 0: 26 bytes in all.
        data.insert(data.end(), {0, 1, 0, 10, 0, 0});
        return PngChunk{"fcTL", data};
    };
    // An fdAT is a sequence number followed by the same zlib data an IDAT would hold. fcTL and
    // fdAT chunks share one count from 0, so the numbers passed in below must rise without gaps
    // across both.
    auto frameData = [](uint32_t sequence, const PngLayout& frame) {
        Bytes data = bigEndianBytes(sequence);
        Bytes z = pngPictureData(frame);
        data.insert(data.end(), z.begin(), z.end());
        return PngChunk{"fdAT", data};
    };
    // Two frames, and 0 plays, which means without end.
    const PngChunk animation{"acTL", {0, 0, 0, 2, 0, 0, 0, 0}};
    const Bytes stillRgb = pngShownRgb(still);
    const Bytes otherRgb = pngShownRgb(other);

    PngLayout idatFirst = still;
    idatFirst.beforeData = {animation, control(0, 37, 29, 0, 0)};
    idatFirst.afterData = {control(1, 37, 29, 0, 0), frameData(2, other)};
    expectPlacedAsQ0("IDAT as the first frame", "PIC.png", makePng(idatFirst), stillRgb, 37, 29);

    PngLayout idatApart = still;
    // No fcTL stands before the IDAT, so the still picture is outside the animation. It comes back
    // as the second frame, so a reader taking the IDAT or the last frame would fail here.
    idatApart.beforeData = {animation};
    idatApart.afterData = {{"tEXt", {'a', 0, 'b'}}, control(0, 37, 29, 0, 0), frameData(1, other),
                           control(2, 37, 29, 0, 0), frameData(3, still)};
    expectPlacedAsQ0("fdAT as the first frame", "PIC.png", makePng(idatApart), otherRgb, 37, 29);

    // A first frame over part of the picture is not shown as a whole one.
    PngLayout partial = still;
    PngLayout small = other;
    small.width = 20;
    small.height = 10;
    partial.beforeData = {animation};
    partial.afterData = {control(0, 20, 10, 3, 4), frameData(1, small)};
    EXPECT_TRUE(isRefusal(convert({{"PIC.png", makePng(partial)}}, "PIC.png", {}), {" error: Can't decode PNG "}, "PIC.png"));
    // Without a later fcTL the animation has no first frame to show.
    PngLayout noFrame = still;
    noFrame.beforeData = {animation};
    EXPECT_TRUE(isRefusal(convert({{"PIC.png", makePng(noFrame)}}, "PIC.png", {}), {" error: Can't decode PNG "}, "PIC.png"));
}

} // namespace

} // namespace dithra::test
