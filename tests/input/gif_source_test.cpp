// GIF files as whole runs: the first frame of every layout places as the
// Q0 picture of what a browser shows (its colours, the transparent index
// and what the frame leaves uncovered white), and cut or damaged files
// are refused.
#include "input/gif_source.h"
#include "support/conversions.h"
#include "support/gif_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace dithra::test {

namespace {

// What a refusal may say: CUT when the bytes run out, DAMAGED when the bytes are there but break
// the format.
const std::vector<std::string> CUT = {" error: Abnormal end of "};
const std::vector<std::string> DAMAGED = {" error: Can't decode GIF "};

// No entry is ever white: red stays at or below 250 and blue at or below 252. The cases about
// uncovered parts of the screen depend on this, since they put white into the table themselves or
// count on its absence. Entry 0 is (0, 255, 0) and entry 1 is (37, 244, 1).
std::vector<Rgb> spreadColours(unsigned count)
{
    std::vector<Rgb> colours;
    for (unsigned i = 0; i < count; ++i)
        colours.push_back({static_cast<uint8_t>(i * 37 % 251), static_cast<uint8_t>(255 - i * 11 % 256),
                           static_cast<uint8_t>(i * i % 253)});
    return colours;
}

// A pattern that repeats little, so the table fills and the codes widen.
std::function<uint8_t(uint32_t, uint32_t)> patternOf(unsigned colours)
{
    // The last modulo keeps each index inside the table. With 16 colours the pixel (3, 2) gives 21
    // + 26 + 1 = 48, so index 0. The count is captured by value because the function outlives this
    // call inside the layout.
    return [colours](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 7 + y * 13 + (x * y) % 5) % colours); };
}

// The base that the other layouts alter: one frame that covers the screen and has no colours of
// its own, so the global table serves it. It writes to frames[0] and so relies on a new GifLayout
// already holding one frame.
GifLayout fullFrame(uint16_t width, uint16_t height, unsigned colours)
{
    GifLayout gif;
    gif.width = width;
    gif.height = height;
    gif.colours = spreadColours(colours);
    GifFrame& frame = gif.frames[0];
    frame.width = width;
    frame.height = height;
    frame.index = patternOf(colours);
    return gif;
}

// A 24 x 18 screen with a 13 x 9 frame at (5, 6).
GifLayout smallFrame(unsigned colours)
{
    // The frame covers columns 5 to 17 and rows 6 to 14, which leaves uncovered screen on all four
    // sides. The index function still counts from the frame's own corner.
    GifLayout gif = fullFrame(24, 18, colours);
    GifFrame& frame = gif.frames[0];
    frame.left = 5;
    frame.top = 6;
    frame.width = 13;
    frame.height = 9;
    return gif;
}

struct Variant {
    const char* name;
    std::function<GifLayout()> make;
};

const Variant VARIANTS[] = {
    {"256 colours, GIF89a", [] { return fullFrame(37, 29, 256); }},
    {"two colours, GIF87a", [] {
         GifLayout gif = fullFrame(37, 29, 2);
         gif.version87 = true;
         return gif;
     }},
    {"16 colours in a local table only", [] {
         GifLayout gif = fullFrame(37, 29, 16);
         gif.frames[0].colours = gif.colours;
         gif.colours.clear();
         return gif;
     }},
    {"a local table over the global one", [] {
         GifLayout gif = fullFrame(37, 29, 8);
         gif.frames[0].colours = spreadColours(32);
         // The frame's indices stay below 8, and the first 8 entries of both tables would be the
         // same colours without this. Reversed, local entry 0 is the colour of entry 31, so a
         // reader that takes the global table shows a different picture.
         std::reverse(gif.frames[0].colours.begin(), gif.frames[0].colours.end());
         return gif;
     }},
    {"a table shorter than its stored size (5 of 8)", [] { return fullFrame(20, 9, 5); }},
    {"a transparent index", [] {
         GifLayout gif = fullFrame(37, 29, 16);
         gif.frames[0].transparent = 3;
         return gif;
     }},
    {"a transparent index beyond the table", [] {
         GifLayout gif = fullFrame(37, 29, 16);
         // Index 200 has no colour among the 16 entries, yet it is valid here because it is never
         // looked up. It needs 8-bit codes. The pixels where x + y divides by 3 use it, and the
         // others stay within the table.
         gif.frames[0].transparent = 200;
         gif.frames[0].minimumCodeBits = 8;
         gif.frames[0].index = [](uint32_t x, uint32_t y) {
             return static_cast<uint8_t>((x + y) % 3 == 0 ? 200 : x % 16);
         };
         return gif;
     }},
    {"a comment and a loop extension first", [] {
         GifLayout gif = fullFrame(37, 29, 4);
         gif.comment = true;
         return gif;
     }},
    {"codes wider than the table needs", [] {
         GifLayout gif = fullFrame(37, 29, 4);
         gif.frames[0].minimumCodeBits = 8;
         return gif;
     }},
    {"sub-blocks of one byte", [] {
         GifLayout gif = fullFrame(17, 11, 16);
         // Each data byte gets a length byte of its own, so a code that crosses a byte boundary
         // also crosses from one sub-block into the next.
         gif.frames[0].blockBytes = 1;
         return gif;
     }},
    {"a table filled, then cleared", [] { return fullFrame(200, 120, 256); }},
    {"a table filled and kept to the end", [] {
         GifLayout gif = fullFrame(200, 120, 256);
         // Once all 4096 codes are taken the decoder must add no more and keep reading 12-bit
         // codes, until the end of the frame.
         gif.frames[0].clearWhenFull = false;
         return gif;
     }},
    {"a frame inside the screen, uncovered white through the transparent index", [] {
         GifLayout gif = smallFrame(16);
         gif.frames[0].transparent = 9;
         return gif;
     }},
    {"a frame inside the screen, a white entry for what it leaves", [] {
         GifLayout gif = smallFrame(16);
         // White has to be put in by hand, as spreadColours makes none. The cases after this one
         // go without it: 16 colours leave an 8-bit index room for a seventeenth entry, 256 leave
         // none.
         gif.colours[12] = {255, 255, 255};
         return gif;
     }},
    {"a frame inside the screen, white added after the table", [] { return smallFrame(16); }},
    {"a frame inside the screen, 256 colours and none white", [] { return smallFrame(256); }},
    {"a frame at the screen's right edge", [] {
         GifLayout gif = smallFrame(8);
         // 11 + 13 columns end exactly at 24 and 9 + 9 rows exactly at 18, so the frame touches
         // the right and the bottom edge. One further either way would be damage.
         gif.frames[0].left = 11;
         gif.frames[0].top = 9;
         return gif;
     }},
    {"an animation: the first frame alone", [] {
         GifLayout gif = smallFrame(16);
         GifFrame second;
         // The second frame fills the screen with other colours and is interlaced, so drawing it,
         // or taking its row order for the first frame's, would change the result.
         second.width = 24;
         second.height = 18;
         second.index = [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x % 2); };
         second.colours = spreadColours(4);
         second.interlaced = true;
         gif.frames.push_back(second);
         gif.comment = true;
         return gif;
     }},
};

TEST(GifFiles, PlaceAsTheQ0OfWhatBrowsersShow)
{
    if (!GIF_FORMAT.built)
        GTEST_SKIP() << "built without giflib";
    for (const Variant& variant : VARIANTS) {
        const GifLayout layout = variant.make();
        expectPlacedAsQ0(variant.name, "PIC.gif", makeGif(layout), gifShownRgb(layout), layout.width, layout.height);
    }
}

// Interlaced rows come in four passes (every 8th from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1): frames whose height ends inside
// each pass, filling the screen and on a part of it.
TEST(GifFiles, InterlacedFramesPlaceInDisplayOrder)
{
    if (!GIF_FORMAT.built)
        GTEST_SKIP() << "built without giflib";
    // One row fills the first pass alone. Two rows add row 1 of the fourth pass, three add row 2
    // of the third and five add row 4 of the second. Nine and thirteen rows give the first and the
    // second pass their second row, 8 and 12.
    for (int height : {1, 2, 3, 4, 5, 8, 9, 12, 13, 29}) {
        for (bool covers : {true, false}) {
            // The screen keeps at least 8 rows. For frames inside it the height becomes 40, which
            // holds the tallest one: 29 rows from row 7 end at row 36.
            GifLayout layout = fullFrame(19, static_cast<uint16_t>(std::max(height, 8)), 16);
            layout.frames[0].interlaced = true;
            layout.frames[0].height = static_cast<uint16_t>(height);
            if (!covers) {
                layout.height = 40;
                layout.frames[0].top = 7;
                layout.frames[0].transparent = 2;
            } else if (height < 8) {
                continue;   // the smallest frame is 8 rows
            }
            expectPlacedAsQ0("interlaced, " + std::to_string(height) + " rows" + (covers ? "" : " inside"), "PIC.gif",
                             makeGif(layout), gifShownRgb(layout), layout.width, layout.height);
        }
    }
}

// The second frame never shows, but a cut inside it is still refused, and so is a file that lacks
// just its trailer byte. The reader therefore has to go on to the trailer after the picture is
// complete.
TEST(GifFiles, EveryCutIsAnAbnormalEnd)
{
    if (!GIF_FORMAT.built)
        GTEST_SKIP() << "built without giflib";
    for (bool interlaced : {false, true}) {
        GifLayout layout = smallFrame(8);
        layout.comment = true;
        layout.frames[0].interlaced = interlaced;
        layout.frames[0].transparent = 1;
        layout.frames.push_back(layout.frames[0]);
        const Bytes gif = makeGif(layout);
        ASSERT_EQ(convert({{"PIC.gif", gif}}, "PIC.gif", {}).exitCode, 0);
        // Starts at six bytes, the length of the signature, because a shorter piece does not yet
        // tell that the file is a GIF.
        for (size_t size = 6; size < gif.size(); ++size) {
            Outcome cut = convert({{"PIC.gif", Bytes(gif.begin(), gif.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.gif", {});
            ASSERT_TRUE(isRefusal(cut, CUT, "PIC.gif")) << size << " of " << gif.size() << " bytes: " << cut.console;
        }
    }
}

// A change to a sound layout of 12 x 5 pixels and 4 colours, and the messages that may refuse the
// result.
struct Damage {
    const char* name;
    std::function<void(GifLayout&)> change;
    std::vector<std::string> messages;
};

// Codes of a two-bit frame: 4 clears, 5 ends, 6 is the first entry.
const Damage DAMAGES[] = {
    {"a code beyond the table", [](GifLayout& gif) { gif.frames[0].codes = {4, 1, 2, 9, 5}; }, DAMAGED},
    {"a table code first after a clear", [](GifLayout& gif) {
         // Enough colours after it for the whole frame.
         gif.frames[0].codes = {4, 6};
         // 60 codes of one pixel each are all that 12 x 5 pixels need, so the refusal must come
         // from code 6, which names an entry not yet made, and not from missing data.
         gif.frames[0].codes.insert(gif.frames[0].codes.end(), 60, 1);
         gif.frames[0].codes.push_back(5);
     }, DAMAGED},
    {"the end code before the last pixel", [](GifLayout& gif) { gif.frames[0].codes = {4, 1, 2, 3, 5}; }, DAMAGED},
    {"the data ending before the last pixel", [](GifLayout& gif) { gif.frames[0].codes = {4, 1, 2}; }, DAMAGED},
    {"no data at all", [](GifLayout& gif) { gif.frames[0].noData = true; }, DAMAGED},
    {"a minimum code size of 1", [](GifLayout& gif) { gif.frames[0].minimumCodeBits = 1; }, DAMAGED},
    {"a minimum code size of 9", [](GifLayout& gif) { gif.frames[0].minimumCodeBits = 9; }, DAMAGED},
    {"a frame beyond the screen's right edge", [](GifLayout& gif) { gif.frames[0].left = 1; }, DAMAGED},
    {"a frame below the screen", [](GifLayout& gif) { gif.frames[0].top = 3; }, DAMAGED},
    {"a frame of no columns", [](GifLayout& gif) { gif.frames[0].width = 0; }, DAMAGED},
    {"no colour table", [](GifLayout& gif) { gif.colours.clear(); }, DAMAGED},
    {"no frame", [](GifLayout& gif) { gif.frames.clear(); }, DAMAGED},
    {"an index beyond the table", [](GifLayout& gif) {
         // Three bits let the indices 4 and 5 through as plain pixels, though the table has 4
         // colours. With two-bit codes 4 and 5 would mean clear and end, and the case would test
         // something else.
         gif.frames[0].minimumCodeBits = 3;
         gif.frames[0].index = [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x % 6); };
     }, {" error: Colour outside the palette in "}},
};

TEST(GifFiles, DamageIsRefused)
{
    if (!GIF_FORMAT.built)
        GTEST_SKIP() << "built without giflib";
    for (const Damage& damage : DAMAGES) {
        // Built afresh for each case so that no damage carries over. The sizes matter to the
        // cases: a left of 1 ends the frame at column 13 of 12, a top of 3 at row 8 of 5.
        GifLayout layout = fullFrame(12, 5, 4);
        damage.change(layout);
        Outcome refused = convert({{"PIC.gif", makeGif(layout)}}, "PIC.gif", {});
        EXPECT_TRUE(isRefusal(refused, damage.messages, "PIC.gif")) << damage.name << ": " << refused.console;
    }
    // A byte of no record, before the first frame and between two.
    const GifLayout one = fullFrame(12, 5, 4);
    GifLayout two = one;
    two.frames.push_back(two.frames[0]);
    // Six bytes of signature and version, seven of screen descriptor, then four colours of three
    // bytes: the first frame starts at byte 25.
    const size_t firstFrame = 13 + 3 * 4;
    // A file of one frame ends in a single trailer byte. With two frames the second one starts
    // where that byte stood.
    const size_t secondFrame = makeGif(one).size() - 1;
    for (size_t at : {firstFrame, secondFrame}) {
        Bytes stray = makeGif(two);
        stray.insert(stray.begin() + static_cast<ptrdiff_t>(at), 0x55);
        EXPECT_TRUE(isRefusal(convert({{"PIC.gif", stray}}, "PIC.gif", {}), DAMAGED, "PIC.gif")) << at;
    }
    // A control block of another size than four bytes.
    Bytes control = makeGif(fullFrame(12, 5, 4));
    // An extension (0x21) with the control label (0xF9), a sub-block of three bytes and the
    // closing zero. Its sub-blocks are well formed, so the size alone is wrong.
    const uint8_t badControl[] = {0x21, 0xF9, 3, 0, 0, 0, 0};
    control.insert(control.begin() + static_cast<ptrdiff_t>(firstFrame), std::begin(badControl), std::end(badControl));
    EXPECT_TRUE(isRefusal(convert({{"PIC.gif", control}}, "PIC.gif", {}), DAMAGED, "PIC.gif"));
}

// Only the two versions the format has are GIF files.
TEST(GifFiles, KnownByBothVersionsOnly)
{
    if (!GIF_FORMAT.built)
        GTEST_SKIP() << "built without giflib";
    // The name ends in .dat so that the bytes alone must tell the format.
    Bytes gif = makeGif(fullFrame(8, 8, 2));
    for (std::string_view version : {"87a", "89a"}) {
        std::copy(version.begin(), version.end(), gif.begin() + 3);
        EXPECT_EQ(convert({{"PIC.dat", gif}}, "PIC.dat", {}).exitCode, 0) << version;
    }
    // The loop left version 89a in place, so this makes it 88a.
    gif[4] = '8';
    Outcome unknown = convert({{"PIC.dat", gif}}, "PIC.dat", {});
    EXPECT_TRUE(isRefusal(unknown, {" error: Unknown picture format "}, "PIC.dat")) << unknown.console;
}

// However the bytes arrive, the picture is the same.
TEST(GifFiles, APipeGivesTheSamePicture)
{
    if (!GIF_FORMAT.built)
        GTEST_SKIP() << "built without giflib";
    for (bool interlaced : {false, true}) {
        GifLayout layout = smallFrame(16);
        layout.comment = true;
        layout.frames[0].interlaced = interlaced;
        layout.frames.push_back(layout.frames[0]);
        const Bytes gif = makeGif(layout);
        const Outcome whole = convert({{"PIC.gif", gif}}, "PIC.gif", {"-q"});
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        // Reads of one byte split each field of more than one byte. The larger sizes make reads
        // end at varying places within headers and sub-blocks.
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{200}}) {
            MemoryPlatform platform;
            platform.files["PIC.gif"] = gif;
            platform.readChunk = chunk;
            RunResult run = runWith(platform, {"PIC.gif", "OUT.pcx", "-q"});
            EXPECT_EQ(run.exitCode, 0) << chunk << ": " << run.console;
            EXPECT_TRUE(platform.files["OUT.pcx"] == whole.pcx) << "reads of " << chunk << " bytes";
        }
    }
}

// A few bytes that declare a vast screen cost what they hold: the lines
// the frame does not reach are white throughout and nothing to reduce.
// (A slow case is a hang here: the suite's timeout catches it.)
TEST(GifFiles, AVastScreenCostsWhatTheFileHolds)
{
    if (!GIF_FORMAT.built)
        GTEST_SKIP() << "built without giflib";
    for (bool interlaced : {false, true}) {
        // The largest screen that 16-bit sizes can declare, over four billion pixels, around a
        // frame of six. Those six are all the transparent index, so the whole picture must come
        // out white.
        GifLayout layout = fullFrame(65535, 65535, 4);
        GifFrame& frame = layout.frames[0];
        frame.left = 30000;
        frame.top = 40000;
        frame.width = 3;
        frame.height = 2;
        frame.interlaced = interlaced;
        frame.transparent = 1;
        frame.index = [](uint32_t, uint32_t) { return uint8_t{1}; };
        for (const std::vector<std::string>& options : OPTION_SETS) {
            if (std::find(options.begin(), options.end(), "-o") != options.end())
                continue;   // the crop takes 640 x 480 of the screen's lines as stored
            Outcome run = convert({{"BIG.gif", makeGif(layout)}}, "BIG.gif", options);
            ASSERT_EQ(run.exitCode, 0) << run.console;
            for (const Bytes& row : decodePcxRows(run.pcx))
                for (uint8_t byte : row)
                    ASSERT_EQ(byte, 0) << "a set bit in a white picture";
        }
    }
}

// An interlaced frame is held whole; a streamed one needs a line.
TEST(GifFiles, InterlacedFramesBeyondTheMemoryAreRefused)
{
    if (!GIF_FORMAT.built)
        GTEST_SKIP() << "built without giflib";
    GifLayout layout = fullFrame(600, 600, 4);   // 360,000 indices
    layout.frames[0].interlaced = true;
    // One byte for each index makes 360,000 bytes, more than the 300,000 given here. The message
    // rounds the need up to 1 MiB.
    Outcome scarce = convert({{"PIC.gif", makeGif(layout)}}, "PIC.gif", {}, 300000);
    EXPECT_EQ(scarce.exitCode, 1);
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.gif (1 MiB)\r\n"), std::string::npos)
        << scarce.console;
    layout.frames[0].interlaced = false;
    EXPECT_EQ(convert({{"PIC.gif", makeGif(layout)}}, "PIC.gif", {}, 300000).exitCode, 0);
}

} // namespace

} // namespace dithra::test
