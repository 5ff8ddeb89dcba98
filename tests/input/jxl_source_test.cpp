// JPEG XL files as whole runs: lossless files of each kind place as the Q0
// picture of their pixels over white, lossy ones as that of libjxl's own
// sRGB pixels; the orientation turns the picture once; the colour profile
// a file keeps is handed over; an animation shows its first frame; cut and
// damaged files are refused; a pipe gives the picture the file gives.
#include "input/jxl_source.h"
#include "support/conversions.h"
#include "support/jxl_pictures.h"
#include "support/oriented_pixels.h"
#include "support/picture_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

// Neither this test nor the next skips without libjxl, since recognising a file and refusing it
// need no picture made by the encoder.
TEST(JxlFiles, KnownByEitherSignature)
{
    struct Case {
        const char* what;
        Bytes head;
        bool known;
    };
    // The codestream is known by two bytes, FF 0A, and the container by twelve that open with
    // their own length, 0x0C. The refused heads miss narrowly: JPEG shares the FF, one container
    // differs in its length byte alone, another stops after ten of the twelve bytes, and a lone FF
    // could still become either format.
    const Case cases[] = {
        {"codestream", {0xFF, 0x0A, 0xFA, 0x12}, true},
        {"container", {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 0x14, 'f', 't', 'y', 'p'},
         true},
        {"JPEG's start", {0xFF, 0xD8, 0xFF, 0xE0}, false},
        {"container with another size", {0, 0, 0, 0x0D, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}, false},
        {"container cut short", {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A}, false},
        {"one byte", {0xFF}, false},
    };
    for (const Case& c : cases) {
        Bytes head = c.head;
        // The name given is .JXL in each case, so the expected refusals also show that the
        // extension alone does not make a file JPEG XL.
        EXPECT_EQ(JXL_FORMAT.recognise(FormatHead{head.data(), head.size(), ".JXL"}), c.known) << c.what;
    }
}

TEST(JxlFiles, RefusalsNameTheFormat)
{
    // The two signature bytes get the file taken for JPEG XL; resize keeps them and fills the rest
    // up to 64 bytes with 0x55, which is no picture.
    Bytes file = {0xFF, 0x0A};
    file.resize(64, 0x55);
    Outcome outcome = convert({{"PIC.jxl", file}}, "PIC.jxl", {});
    // Whether the filler reads as damage or as a picture that stops too soon is up to the decoder,
    // so both messages are listed. A build without JPEG XL must say so instead, still naming the
    // file.
    const std::vector<std::string> messages =
        JXL_FORMAT.built ? std::vector<std::string>{" error: Can't decode JXL ", " error: Abnormal end of "}
                         : std::vector<std::string>{" error: Built without JXL support, can't read "};
    EXPECT_TRUE(isRefusal(outcome, messages, "PIC.jxl")) << outcome.console;
}

// Each channel follows its own formula, so that exchanged channels or a shifted or turned picture
// change the bytes compared. Pixel (2, 1) is red 25, green 9, blue 236.
Rgb jxlPixel(uint32_t x, uint32_t y)
{
    return {static_cast<uint8_t>((x * 11 + y * 3) % 256), static_cast<uint8_t>((x * y + 7) % 256),
            static_cast<uint8_t>(255 - (x * 5 + y * 9) % 230)};
}

// The alpha starts at 0 in the top left corner and steps by 29 along a line and 13 down a column,
// wrapping at 256, so neighbours mix with the white by very different amounts.
uint8_t jxlAlpha(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 29 + y * 13) % 256); }

// Gives the pattern shared by the tests and leaves the other fields at their defaults; each test
// then changes what it is about before calling makeJxl. Setting alphaOf does not switch alpha on:
// shownPixels reads it only when the alpha field is true.
JxlLayout layoutOf(uint32_t width, uint32_t height)
{
    JxlLayout layout;
    layout.width = width;
    layout.height = height;
    layout.rgb = jxlPixel;
    layout.alphaOf = jxlAlpha;
    // The cast wraps the sum at 256, and the third argument moves each channel by 101: at (1, 1)
    // the three channels get 48, 149 and 250.
    layout.lowByte = [](uint32_t x, uint32_t y, unsigned c) { return static_cast<uint8_t>(x * 37 + y * 11 + c * 101); };
    return layout;
}

// What a lossless layout shows: gray as its red, alpha over white.
Bytes shownPixels(const JxlLayout& layout)
{
    // The result is packed, three bytes a pixel, line after line from the top. Gray, alpha and the
    // pixel functions are all that is taken from the layout; depth, orientation and further frames
    // have no effect here.
    Bytes rgb;
    for (uint32_t y = 0; y < layout.height; ++y) {
        for (uint32_t x = 0; x < layout.width; ++x) {
            const Rgb c = layout.rgb(x, y);
            const unsigned a = layout.alpha ? layout.alphaOf(x, y) : 255u;
            for (unsigned i = 0; i < 3; ++i) {
                const unsigned v = layout.gray ? c[0] : c[i];
                // Adding 127 before the division by 255 rounds to the nearest value. Red 11 at
                // alpha 29 gives (319 + 57630 + 127) / 255 = 227; alpha 255 returns the colour
                // unchanged, and alpha 0 gives 255.
                rgb.push_back(static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255));
            }
        }
    }
    return rgb;
}

TEST(JxlFiles, LosslessPicturesPlaceAsTheQ0OfTheirPixelsOverWhite)
{
    // Two things are needed: the reader under test, and the encoder that makes its input. Without
    // either the test is skipped, not failed.
    if (!JXL_FORMAT.built || !jxlAvailable())
        GTEST_SKIP() << "built without libjxl, or without its encoder to make the files";
    struct Case {
        const char* what;
        uint32_t width;
        uint32_t height;
        bool gray;
        bool alpha;
        bool container;
    };
    const Case cases[] = {
        {"RGB", 37, 29, false, false, false},
        {"RGB with alpha", 37, 29, false, true, false},
        {"gray", 37, 29, true, false, false},
        {"gray with alpha", 37, 29, true, true, false},
        {"RGB in the container", 37, 29, false, false, true},
        {"tall gray", 60, 500, true, false, false},
        {"tall RGB with alpha", 60, 500, false, true, true},
    };
    for (const Case& c : cases) {
        // A fresh layout for each case keeps gray, alpha or the container of one case from leaking
        // into the next.
        JxlLayout layout = layoutOf(c.width, c.height);
        layout.gray = c.gray;
        layout.alpha = c.alpha;
        layout.container = c.container;
        const Bytes file = makeJxl(layout);
        ASSERT_FALSE(file.empty()) << c.what;
        // The expected pixels come from the same layout the file was made from, so the fields must
        // be set before this point.
        expectPlacedAsQ0(c.what, "PIC.jxl", file, shownPixels(layout), c.width, c.height);
    }
}

// Deeper samples and coding in the decoder's own colour space: the
// decoder's own 8-bit sRGB pixels. (libjxl 0.7's encoder cannot store
// alpha multiplied into the colours; cjxl's files of it are in the
// interoperability tests.)
TEST(JxlFiles, OtherPicturesPlaceAsTheQ0OfTheDecodersPixels)
{
    if (!JXL_FORMAT.built || !jxlAvailable())
        GTEST_SKIP() << "built without libjxl, or without its encoder to make the files";
    struct Case {
        const char* what;
        bool lossless;
        bool modular;
        unsigned bits;
        bool gray;
        bool alpha;
    };
    const Case cases[] = {
        {"16-bit RGB", true, false, 16, false, false},
        {"16-bit gray with alpha", true, false, 16, true, true},
        {"lossy RGB", false, false, 8, false, false},
        {"lossy RGB with alpha", false, false, 8, false, true},
        {"lossy gray", false, false, 8, true, false},
        {"lossy modular", false, true, 8, false, false},
    };
    for (const Case& c : cases) {
        JxlLayout layout = layoutOf(61, 43);
        layout.lossless = c.lossless;
        layout.modular = c.modular;
        layout.bitsPerSample = c.bits;
        layout.gray = c.gray;
        layout.alpha = c.alpha;
        const Bytes file = makeJxl(layout);
        ASSERT_FALSE(file.empty()) << c.what;
        uint32_t width = 0;
        uint32_t height = 0;
        // The pattern itself cannot serve as the reference here, as lossy coding changes the
        // pixels and 16-bit samples are reduced to 8 bits. The call also fills in the width and
        // height used below.
        const Bytes rgb = decodeJxlReference(file, width, height);
        // Stops before the comparison unless the reference holds the full 7,869 bytes of a 61 by
        // 43 picture.
        ASSERT_EQ(rgb.size(), size_t{61} * 43 * 3) << c.what;
        expectPlacedAsQ0(c.what, "PIC.jxl", file, rgb, width, height);
    }
}

// The orientation is handed to the placement as a camera's tag: cropped
// at the full size (-o) each tag shows the stored pixels turned as EXIF
// defines it, and a quarter turn composes with -l and -r as JPEG's does.
TEST(JxlFiles, TheOrientationTurnsThePictureUprightOnce)
{
    if (!JXL_FORMAT.built || !jxlAvailable())
        GTEST_SKIP() << "built without libjxl, or without its encoder to make the files";
    // The sides differ, so a quarter turn shows in the size as well: tags 5 to 8 make the 23 by 14
    // picture 14 by 23.
    JxlLayout layout = layoutOf(23, 14);
    const Bytes stored = shownPixels(layout);
    // Made before the loop sets an orientation on the shared layout; made later it would carry a
    // tag and be no upright reference.
    const Bytes upright = makeJxl(layout);
    // The exit code is checked with EXPECT because ASSERT returns without a value, which a lambda
    // returning the PCX cannot do. Two failed runs with equal output are still reported through
    // it.
    auto pcxOf = [](const Bytes& file, const std::vector<std::string>& options) {
        Outcome outcome = convert({{"PIC.jxl", file}}, "PIC.jxl", options);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
        return outcome.pcx;
    };
    for (uint8_t tag = 1; tag <= 8; ++tag) {
        layout.orientation = tag;
        const Bytes file = makeJxl(layout);
        ASSERT_FALSE(file.empty()) << int{tag};
        uint32_t width = 0;
        uint32_t height = 0;
        const Bytes shown = orientedAsExif(stored, layout.width, layout.height, tag, width, height);
        // The reference is turned beforehand and carries no tag, so a picture turned twice, or not
        // at all, differs from it.
        Outcome reference = convert(q0Files(shown, width, height), "REF.Q0", {"-o"});
        ASSERT_EQ(reference.exitCode, 0) << reference.console;
        EXPECT_TRUE(pcxOf(file, {"-o"}) == reference.pcx) << "orientation " << int{tag};
        // Tag 6 asks for a quarter turn to the right: alone it equals -r on the upright file, and
        // -l takes it back, leaving the upright picture.
        if (tag == 6) {
            EXPECT_TRUE(pcxOf(file, {}) == pcxOf(upright, {"-r"}));
            EXPECT_TRUE(pcxOf(file, {"-l", "-q"}) == pcxOf(upright, {"-q"}));
        }
        // Tag 8 is the opposite quarter turn and so equals -l on the upright file.
        if (tag == 8) {
            EXPECT_TRUE(pcxOf(file, {"-s"}) == pcxOf(upright, {"-l", "-s"}));
        }
    }
}

// sRGB needs no profile; a space the file keeps does, be it embedded or
// the decoder's profile of its code points; lossy pixels come in sRGB.
TEST(JxlFiles, TheProfileOfTheDeliveredColoursIsHandedOver)
{
    if (!JXL_FORMAT.built || !jxlAvailable())
        GTEST_SKIP() << "built without libjxl, or without its encoder to make the files";
    const Bytes wide = makeTestIccProfile();
    struct Case {
        const char* what;
        JxlColours colours;
        bool lossless;
        bool gray;
        // EMBEDDED is compared byte for byte with the profile put in. WRITTEN is made by the
        // decoder, so its exact bytes are not known here and just its signature is checked.
        enum { NONE, EMBEDDED, WRITTEN } profile;
    };
    const Case cases[] = {
        {"sRGB", JxlColours::SRGB, true, false, Case::NONE},
        {"gray sRGB", JxlColours::SRGB, true, true, Case::NONE},
        {"lossy sRGB", JxlColours::SRGB, false, false, Case::NONE},
        {"linear sRGB kept", JxlColours::LINEAR_SRGB, true, false, Case::WRITTEN},
        {"linear sRGB decoded to sRGB", JxlColours::LINEAR_SRGB, false, false, Case::NONE},
        {"embedded profile kept", JxlColours::ICC, true, false, Case::EMBEDDED},
        {"embedded profile decoded to sRGB", JxlColours::ICC, false, false, Case::NONE},
    };
    for (const Case& c : cases) {
        JxlLayout layout = layoutOf(16, 12);
        layout.colours = c.colours;
        // Set for each case, the sRGB ones included; there the profile handed over must still be
        // empty.
        layout.iccProfile = wide;
        layout.lossless = c.lossless;
        layout.gray = c.gray;
        const Bytes file = makeJxl(layout);
        ASSERT_FALSE(file.empty()) << c.what;
        OpenedPicture opened;
        openPictureFile(opened, "PIC.jxl", file);
        ASSERT_TRUE(opened.status.ok()) << c.what;
        // A reference into opened, which therefore has to outlive the checks below.
        const Bytes& profile = opened.picture.stored.iccProfile;
        switch (c.profile) {
        case Case::NONE: EXPECT_TRUE(profile.empty()) << c.what; break;
        case Case::EMBEDDED: EXPECT_EQ(profile, wide) << c.what; break;
        case Case::WRITTEN:
            // The signature "acsp" stands at bytes 36 to 39 of an ICC profile; a shorter one must
            // stop the test before those bytes are read.
            ASSERT_GE(profile.size(), 40u) << c.what;
            EXPECT_EQ(std::string(profile.begin() + 36, profile.begin() + 40), "acsp") << c.what;
            break;
        }
    }
}

TEST(JxlFiles, AnAnimationShowsItsFirstFrame)
{
    if (!JXL_FORMAT.built || !jxlAvailable())
        GTEST_SKIP() << "built without libjxl, or without its encoder to make the files";
    JxlLayout layout = layoutOf(30, 20);
    layout.frames = 3;
    // The green and blue stay within a byte at 30 by 20, reaching 232 and 228, while the red tells
    // the frames apart in steps of 80.
    layout.frameRgb = [](unsigned frame, uint32_t x, uint32_t y) {
        return Rgb{static_cast<uint8_t>(frame * 80), static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 12)};
    };
    const Bytes file = makeJxl(layout);
    ASSERT_FALSE(file.empty());
    // shownPixels reads rgb and not frameRgb, so a later frame shown in place of the first, or
    // blended into it, fails the comparison.
    expectPlacedAsQ0("first frame", "PIC.jxl", file, shownPixels(layout), layout.width, layout.height);
}

TEST(JxlFiles, CutAndDamagedFilesAreRefused)
{
    if (!JXL_FORMAT.built || !jxlAvailable())
        GTEST_SKIP() << "built without libjxl, or without its encoder to make the files";
    const std::vector<std::string> messages = {" error: Abnormal end of ", " error: Can't decode JXL "};
    for (bool container : {false, true}) {
        JxlLayout layout = layoutOf(20, 14);
        layout.alpha = true;
        layout.container = container;
        const Bytes file = makeJxl(layout);
        // The whole file must convert first; otherwise the refusals below would prove nothing
        // about the cuts.
        ASSERT_EQ(convert({{"PIC.jxl", file}}, "PIC.jxl", {}).exitCode, 0);
        // The cuts begin just after the signature, 12 bytes or 2, because a shorter head is not
        // recognised as JPEG XL and would not be refused with these messages. From there each
        // length up to one byte short of the file is tried, a run apiece, which is why the picture
        // is small.
        for (size_t size = container ? 12 : 2; size < file.size(); ++size) {
            Outcome cut = convert({{"PIC.jxl", Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.jxl", {});
            ASSERT_TRUE(isRefusal(cut, messages, "PIC.jxl"))
                << (container ? "container " : "codestream ") << size << " of " << file.size() << ": " << cut.console;
        }
    }
    // The entropy-coded data ends in a state the decoder checks: with its
    // last byte damaged the picture is refused.
    JxlLayout layout = layoutOf(20, 14);
    Bytes file = makeJxl(layout);
    Bytes lastByte = file;
    // XOR with a value other than zero is sure to change the byte. The length stays the same, so
    // the decoding error is the one message accepted, not the abnormal end.
    lastByte.back() ^= 0x5A;
    Outcome damaged = convert({{"PIC.jxl", lastByte}}, "PIC.jxl", {});
    EXPECT_TRUE(isRefusal(damaged, {" error: Can't decode JXL "}, "PIC.jxl")) << damaged.console;
}

// Memory files that refuse to seek, as a pipe does: the reader has to manage with the bytes in the
// order they arrive.
struct PipePlatform : MemoryPlatform {
    bool seekFile(FileHandle, uint64_t) override { return false; }
};

TEST(JxlFiles, APipeGivesThePictureTheFileGives)
{
    if (!JXL_FORMAT.built || !jxlAvailable())
        GTEST_SKIP() << "built without libjxl, or without its encoder to make the files";
    for (bool container : {false, true}) {
        JxlLayout layout = layoutOf(300, 200);
        layout.lossless = false;
        layout.container = container;
        const Bytes file = makeJxl(layout);
        Outcome whole = convert({{"PIC.jxl", file}}, "PIC.jxl", {"-q"});
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        // Small reads split the signature and the headers at awkward places: reads of 7 break the
        // container's 12-byte signature in two, and reads of 1 break up everything.
        for (size_t chunk : {1u, 2u, 7u, 200u}) {
            // A new platform for each size, so that OUT.pcx from an earlier run cannot pass for
            // the result of this one.
            PipePlatform pipe;
            pipe.files["PIC.jxl"] = file;
            pipe.readChunk = chunk;
            RunResult run = runWith(pipe, {"PIC.jxl", "OUT.pcx", "-q"});
            EXPECT_EQ(run.exitCode, 0) << chunk << run.console;
            EXPECT_TRUE(pipe.files["OUT.pcx"] == whole.pcx) << (container ? "container" : "codestream")
                                                              << " in reads of " << chunk;
        }
    }
}

TEST(JxlFiles, PicturesBeyondTheMemoryAreRefusedWithTheirNeed)
{
    if (!JXL_FORMAT.built || !jxlAvailable())
        GTEST_SKIP() << "built without libjxl, or without its encoder to make the files";
    JxlLayout layout = layoutOf(300, 200);
    const Bytes file = makeJxl(layout);
    // 60,000 pixels: three bytes delivered and the decoder's planes.
    Outcome scarce = convert({{"PIC.jxl", file}}, "PIC.jxl", {"-y100"}, 1500000);
    EXPECT_EQ(scarce.exitCode, 1) << scarce.console;
    // The need named is 2 MiB, 2,097,152 bytes: more than the 1,500,000 allowed here and just
    // under the 2,100,000 with which the last run succeeds. A change in what the reader reserves
    // can therefore upset both checks.
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.jxl (2 MiB)\r\n"), std::string::npos)
        << scarce.console;
    EXPECT_EQ(convert({{"PIC.jxl", file}}, "PIC.jxl", {}, 2100000).exitCode, 0);
}

} // namespace

} // namespace dithra::test
