// PNG files as whole runs: each colour type and depth places as the Q0
// picture of the same pixels over white, and damaged or cut files are
// refused.
#include "input/png_source.h"
#include "support/conversions.h"
#include "support/encoded_pictures.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include <string>
#include <vector>

namespace dithra::test {

namespace {


// Brings a sample of the given depth to 0..255. Sixteen bits keep the high byte without rounding,
// so 0x12FF gives 0x12; smaller depths stretch so that the largest value becomes 255.
uint8_t scaleSample(uint32_t value, unsigned bits)
{
    if (bits == 16)
        return static_cast<uint8_t>(value >> 8);
    // The divisors for depths 1, 2, 4 and 8 are 1, 3, 15 and 255, which all divide 255, so nothing
    // is lost: 7 at depth 4 gives 7 * 255 / 15 = 119.
    return static_cast<uint8_t>(value * 255 / ((1u << bits) - 1));
}

// Blends one channel with white by its alpha; the 127 rounds to the nearest value. Black at alpha
// 60 gives (0 + 255 * 195 + 127) / 255 = 195, alpha 0 gives 255 and alpha 255 gives c back.
uint8_t overWhiteByHand(uint8_t c, uint8_t a)
{
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// The RGB a viewer shows for pixel (x, y) of the layout, over white.
Rgb expectedPixel(const PngLayout& png, uint32_t x, uint32_t y)
{
    auto s = [&](unsigned c) { return scaleSample(png.sample(x, y, c), png.bitDepth); };
    switch (png.colourType) {
    case 0: return {s(0), s(0), s(0)};
    case 2: return {s(0), s(1), s(2)};
    case 4: {
        uint8_t g = overWhiteByHand(s(0), s(1));
        return {g, g, g};
    }
    case 6: return {overWhiteByHand(s(0), s(3)), overWhiteByHand(s(1), s(3)), overWhiteByHand(s(2), s(3))};
    // The palette type. The index is used raw, not scaled as other samples are, and must lie
    // inside the palette, as nothing checks it here. Entries past the end of the transparency list
    // are opaque.
    default: {
        uint32_t index = png.sample(x, y, 0);
        Rgb c = png.palette[index];
        uint8_t a = index < png.transparency.size() ? png.transparency[index] : 255;
        return {overWhiteByHand(c[0], a), overWhiteByHand(c[1], a), overWhiteByHand(c[2], a)};
    }
    }
}

// Rows from the top, three bytes a pixel without padding. The interlaced flag plays no part, so
// both forms of a picture share one expectation.
Bytes expectedRgb(const PngLayout& png)
{
    Bytes rgb;
    for (uint32_t y = 0; y < png.height; ++y)
        for (uint32_t x = 0; x < png.width; ++x) {
            Rgb c = expectedPixel(png, x, y);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

// The common test layout. At 37 pixels a row of depth 1, 2 or 4 ends inside a byte (37 bits take 5
// bytes, the last with 3 bits unused), so the handling of row ends is exercised too.
PngLayout pngOf(uint8_t colourType, uint8_t depth, bool interlaced)
{
    PngLayout png;
    png.width = 37;
    png.height = 29;
    png.colourType = colourType;
    png.bitDepth = depth;
    png.interlaced = interlaced;
    const uint32_t top = (1u << depth) - 1;
    // The largest value is captured by copy because the function outlives this call inside the
    // returned layout. The remainder keeps samples within the depth: x 3, y 2, c 1 sum to 149,
    // which is 5 at depth 4.
    png.sample = [top](uint32_t x, uint32_t y, unsigned c) {
        return (x * 7 + y * 13 + c * 101 + (x * y) % 5) % (top + 1);
    };
    // The palette gets an entry for every value the depth can hold, so no sample points outside
    // it. The casts wrap: entry 7 has 7 * 37 = 259, stored as 3.
    if (colourType == 3) {
        for (uint32_t i = 0; i <= top; ++i)
            png.palette.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                                   static_cast<uint8_t>(i * i)});
        // At most five entries get an alpha (0, 60, 120, 180, 240), and depth 1 has just two. At
        // larger depths the list is shorter than the palette, which tests that the remaining
        // entries count as opaque.
        for (uint32_t i = 0; i < std::min(top + 1, 5u); ++i)
            png.transparency.push_back(static_cast<uint8_t>(i * 60));
    }
    return png;
}

// The parameter is the pair of PNG colour type and bit depth.
class PngFormats : public ::testing::TestWithParam<std::tuple<uint8_t, uint8_t>> {};

TEST_P(PngFormats, PlaceAsTheQ0OfTheirPixelsOverWhite)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    auto [colourType, depth] = GetParam();
    for (bool interlaced : {false, true}) {
        PngLayout png = pngOf(colourType, depth, interlaced);
        std::string what = "type " + std::to_string(colourType) + " depth " + std::to_string(depth) +
                           (interlaced ? " interlaced" : "");
        expectPlacedAsQ0(what, "PIC.png", makePng(png), expectedRgb(png), png.width, png.height);
    }
}

// These are the pairs the PNG standard allows: gray (0) at five depths, RGB (2) at two, palette
// (3) at four, and gray or RGB with alpha (4, 6) at two each.
INSTANTIATE_TEST_SUITE_P(EveryTypeAndDepth, PngFormats,
                         ::testing::Values(std::tuple<uint8_t, uint8_t>{0, 1}, std::tuple<uint8_t, uint8_t>{0, 2},
                                           std::tuple<uint8_t, uint8_t>{0, 4}, std::tuple<uint8_t, uint8_t>{0, 8},
                                           std::tuple<uint8_t, uint8_t>{0, 16}, std::tuple<uint8_t, uint8_t>{2, 8},
                                           std::tuple<uint8_t, uint8_t>{2, 16}, std::tuple<uint8_t, uint8_t>{3, 1},
                                           std::tuple<uint8_t, uint8_t>{3, 2}, std::tuple<uint8_t, uint8_t>{3, 4},
                                           std::tuple<uint8_t, uint8_t>{3, 8}, std::tuple<uint8_t, uint8_t>{4, 8},
                                           std::tuple<uint8_t, uint8_t>{4, 16}, std::tuple<uint8_t, uint8_t>{6, 8},
                                           std::tuple<uint8_t, uint8_t>{6, 16}));


TEST(PngFiles, EveryCutAndEveryBadChecksumIsRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    // A cut may show up as the input ending early or as a decoding error, depending on where it
    // falls, so either message will do.
    const std::vector<std::string> messages = {" error: Abnormal end of ", " error: Can't decode PNG "};
    for (bool interlaced : {false, true}) {
        // Palette type with a text chunk, so that each chunk named in the checksum loop below is
        // there to be damaged.
        PngLayout layout = pngOf(3, 4, interlaced);
        layout.textChunk = true;
        const Bytes png = makePng(layout);
        // The whole file has to convert first; otherwise the refusals below would prove nothing
        // about the damage.
        ASSERT_EQ(convert({{"PIC.png", png}}, "PIC.png", {}).exitCode, 0);
        // Starts at 8, the length of the PNG signature, since a shorter file can't be recognised
        // by it. The longest cut lacks only the last byte of the file.
        for (size_t size = 8; size < png.size(); ++size) {
            Outcome cut = convert({{"PIC.png", Bytes(png.begin(), png.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.png", {});
            ASSERT_TRUE(isRefusal(cut, messages, "PIC.png")) << size << " of " << png.size() << " bytes: " << cut.console;
        }
        for (const char* chunk : {"IHDR", "tEXt", "PLTE", "tRNS", "IDAT", "IEND"}) {
            Bytes damaged = png;
            // Flips one bit of the stored checksum and leaves the chunk's contents as they were,
            // so only a comparison of checksums can find the damage. This has to hold for tEXt
            // too, though it has no bearing on the pixels.
            damaged[pngCrcOffset(png, chunk)] ^= 0x01;
            Outcome refused = convert({{"PIC.png", damaged}}, "PIC.png", {});
            EXPECT_TRUE(isRefusal(refused, {" error: Can't decode PNG "}, "PIC.png")) << chunk << ": " << refused.console;
        }
    }
}

TEST(PngFiles, InterlacedPicturesBeyondTheMemoryAreRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    // Interlaced passes spread each region's pixels over the file, so the picture must be held
    // whole before its rows can be placed. The 360,000 bytes exceed the 300,000 given to the run,
    // and the refusal exits with 1, not the 2 of a bad file.
    PngLayout layout = pngOf(2, 8, true);
    layout.width = 300;
    layout.height = 300;   // 360,000 bytes as RGBA
    const Bytes png = makePng(layout);
    Outcome scarce = convert({{"PIC.png", png}}, "PIC.png", {}, 300000);
    EXPECT_EQ(scarce.exitCode, 1);
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.png (1 MiB)\r\n"), std::string::npos)
        << scarce.console;
    // Streamed, the same picture needs a line only.
    layout.interlaced = false;
    EXPECT_EQ(convert({{"PIC.png", makePng(layout)}}, "PIC.png", {}, 300000).exitCode, 0);
}

// PNG stores its integers with the most significant byte first: 37 becomes 0, 0, 0, 37.
Bytes bigEndianBytes(uint32_t value)
{
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// Damage libspng alone steps over: each is refused with its message, and
// nothing written.
TEST(PngFiles, DamageInTheDataAndChunksOutOfPlaceAreRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    const std::string decode = " error: Can't decode PNG ";
    const std::string palette = " error: Colour outside the palette in ";
    // The change is applied to a fresh layout before the file is built, so the chunks it adds
    // carry valid checksums and only the named damage is left to refuse.
    struct Case {
        const char* what;
        std::function<void(PngLayout&)> change;
        std::string message;
    };
    // The changes start from a 16-entry palette picture of depth 4. The extra row is 1 filter byte
    // and (37 * 4 + 7) / 8 = 19 bytes of pixels. Where tRNS moves, it is copied to its new place
    // before the layout's own list is cleared; the other order would move an empty chunk.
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
                                                       // 48 bytes are 16 entries of three, a valid palette
                                                       // size, so the chunk is refused for standing in a
                                                       // gray picture and not for its length.
                                                       p.beforeData = {{"PLTE", Bytes(48, 7)}}; }, decode},
        {"tRNS with alpha", [](PngLayout& p) { p.colourType = 4; p.bitDepth = 8; p.palette.clear(); p.transparency = {0, 1}; }, decode},
        {"IDAT apart from the others", [](PngLayout& p) { p.afterData = {{"tEXt", {'a', 0, 'b'}}, {"IDAT", pngPictureData(p)}}; },
         decode},
    };
    for (bool interlaced : {false, true}) {
        for (const Case& c : cases) {
            PngLayout layout = pngOf(3, 4, interlaced);
            c.change(layout);
            Outcome refused = convert({{"PIC.png", makePng(layout)}}, "PIC.png", {});
            EXPECT_TRUE(isRefusal(refused, {c.message}, "PIC.png")) << c.what << (interlaced ? " (interlaced)" : "")
                                                                    << ": " << refused.console;
        }
    }
    // Empty IDAT chunks after the data, and chunks after it, are no damage.
    PngLayout layout = pngOf(3, 4, false);
    // The empty IDAT follows the others directly, so the run of IDAT chunks stays unbroken; in the
    // refused case above a tEXt stands between them.
    layout.afterData = {{"IDAT", {}}, {"tEXt", {'a', 0, 'b'}}};
    EXPECT_EQ(convert({{"PIC.png", makePng(layout)}}, "PIC.png", {}).exitCode, 0);
}

// The eXIf chunk's orientation turns the picture as a JPEG's does.
TEST(PngFiles, ExifOrientationTurnsThePicture)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    // The sides differ, 37 by 29, so a quarter turn changes the picture's shape as well as its
    // pixels.
    PngLayout layout = pngOf(2, 8, false);
    auto pcxOf = [](const PngLayout& png, const std::vector<std::string>& options) {
        Outcome outcome = convert({{"PIC.png", makePng(png)}}, "PIC.png", options);
        // Without this check two failed runs with equally empty output could compare as the same
        // picture.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
        return outcome.pcx;
    };
    // A big-endian TIFF block: the header points to a directory at offset 8 holding one entry,
    // 0x0112 (orientation), a 16-bit number of count 1. The parameter is the orientation's value,
    // not the entry's tag number.
    auto exif = [](uint8_t tag) {
        return Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, tag, 0, 0, 0, 0, 0, 0, 0, 0};
    };
    PngLayout turned = layout;
    turned.beforeData = {{"eXIf", exif(6)}};
    // Orientation 6 equals turning with -r, and an added -l takes that turn back. Orientation 8
    // below equals -l.
    EXPECT_TRUE(pcxOf(turned, {}) == pcxOf(layout, {"-r"}));
    EXPECT_TRUE(pcxOf(turned, {"-l"}) == pcxOf(layout, {}));
    turned.beforeData = {{"eXIf", exif(8)}};
    EXPECT_TRUE(pcxOf(turned, {"-q"}) == pcxOf(layout, {"-l", "-q"}));
    // Guards the comparisons above: if the turning options did nothing, those would hold without
    // any turn.
    EXPECT_FALSE(pcxOf(layout, {}) == pcxOf(layout, {"-l"}));
}

// An animated PNG shows its first frame: the IDAT when an fcTL stands
// before it, else the first fcTL's fdAT data.
TEST(PngFiles, AnimationsShowTheirFirstFrame)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    PngLayout still = pngOf(2, 8, false);
    PngLayout other = still;
    other.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * y + c * 40) & 0xFFu; };
    // Builds an fcTL of 26 bytes: five 32-bit numbers, then a delay of 1/10 second and zero for
    // the dispose and blend modes.
    auto control = [&](uint32_t sequence, uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
        Bytes data;
        for (uint32_t v : {sequence, width, height, x, y}) {
            Bytes b = bigEndianBytes(v);
            data.insert(data.end(), b.begin(), b.end());
        }
        data.insert(data.end(), {0, 1, 0, 10, 0, 0});
        return PngChunk{"fcTL", data};
    };
    // An fdAT is a sequence number followed by the same compressed data an IDAT would hold. fcTL
    // and fdAT share one count, so the numbers passed below must rise by one across both kinds.
    auto frameData = [](uint32_t sequence, const PngLayout& frame) {
        Bytes data = bigEndianBytes(sequence);
        Bytes z = pngPictureData(frame);
        data.insert(data.end(), z.begin(), z.end());
        return PngChunk{"fdAT", data};
    };
    // Announces two frames; a play count of 0 means without end.
    const PngChunk animation{"acTL", {0, 0, 0, 2, 0, 0, 0, 0}};
    const Bytes stillRgb = expectedRgb(still);
    const Bytes otherRgb = expectedRgb(other);

    PngLayout idatFirst = still;
    idatFirst.beforeData = {animation, control(0, 37, 29, 0, 0)};
    idatFirst.afterData = {control(1, 37, 29, 0, 0), frameData(2, other)};
    expectPlacedAsQ0("IDAT as the first frame", "PIC.png", makePng(idatFirst), stillRgb, 37, 29);

    // No fcTL stands before the IDAT, so its picture is not part of the animation. The first frame
    // holds the other pixels and the second repeats the still ones, so showing the IDAT or the
    // wrong frame fails the comparison.
    PngLayout idatApart = still;
    idatApart.beforeData = {animation};
    idatApart.afterData = {{"tEXt", {'a', 0, 'b'}}, control(0, 37, 29, 0, 0), frameData(1, other),
                           control(2, 37, 29, 0, 0), frameData(3, still)};
    expectPlacedAsQ0("fdAT as the first frame", "PIC.png", makePng(idatApart), otherRgb, 37, 29);

    // A first frame over part of the picture is not shown as a whole one.
    PngLayout partial = still;
    // The frame of 20 by 10 at (3, 4) ends at (23, 14), well inside the picture, so it is refused
    // for covering only a part and not for reaching outside.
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

// Palette and gray files through a pipe that gives a few bytes a read.
TEST(PngFiles, PipesGiveTheSamePicture)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    // Rows of three sizes: 37 pixels take 10 bytes at palette depth 2, 5 bytes at gray depth 1 and
    // 111 bytes as RGB.
    for (auto [type, depth] : {std::pair<uint8_t, uint8_t>{3, 2}, {0, 1}, {2, 8}}) {
        for (bool interlaced : {false, true}) {
            PngLayout layout = pngOf(type, depth, interlaced);
            layout.textChunk = true;
            const Bytes png = makePng(layout);
            Outcome whole = convert({{"PIC.png", png}}, "PIC.png", {});
            ASSERT_EQ(whole.exitCode, 0) << whole.console;
            // Reads of 1, 2 or 7 bytes split even the 8-byte signature, so the reader has to
            // gather its input over several reads.
            for (size_t chunk : {1u, 2u, 7u, 200u}) {
                // A new platform for each size, so the output of an earlier run can't pass for
                // this one's.
                MemoryPlatform platform;
                platform.files["PIC.png"] = png;
                platform.readChunk = chunk;
                RunResult run = runWith(platform, {"PIC.png", "OUT.pcx"});
                EXPECT_EQ(run.exitCode, 0) << run.console;
                EXPECT_TRUE(platform.files["OUT.pcx"] == whole.pcx) << int(type) << " " << chunk;
            }
        }
    }
}
} // namespace

} // namespace dithra::test
