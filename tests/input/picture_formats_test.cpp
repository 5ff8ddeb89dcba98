// PNG and JPEG files as whole runs: each colour type and depth places as
// the Q0 picture of the same pixels, JPEG as the Q0 of libjpeg's own pixels
// at the scale chosen, the camera's orientation composes with -l and -r,
// and damaged or cut files are refused.
#include "input/jpeg_source.h"
#include "input/png_source.h"
#include "support/encoded_pictures.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// The empty set runs the default frame. The others join a turn or -t to another option, so a
// reader that places well only by default still fails. expectPlacedAsQ0 runs each picture once per
// set.
const std::vector<std::vector<std::string>> OPTION_SETS = {{}, {"-q", "-l"}, {"-o", "-r"}, {"-s", "-t"}};

// The exit code starts at -1, so an Outcome that no run filled passes for neither a success nor a
// refusal. An empty pcx means that the run left no output file, or an empty one.
struct Outcome {
    int exitCode = -1;
    std::string console;
    Bytes pcx;
};

// Runs the whole program on a platform made afresh for the call, so no run can find the OUT.pcx of
// an earlier one. The default of 64 MiB leaves room for the pictures here; the memory tests pass a
// smaller freeBytes to provoke a refusal.
Outcome convert(const std::map<std::string, Bytes>& files, const std::string& input,
                const std::vector<std::string>& options, uint64_t freeBytes = 64u << 20)
{
    MemoryPlatform platform;
    platform.files = files;
    platform.freeBytes = freeBytes;
    std::vector<std::string> params{input, "OUT.pcx"};
    params.insert(params.end(), options.begin(), options.end());
    RunResult run = runWith(platform, params);
    Outcome outcome{run.exitCode, run.console, {}};
    // The lookup is guarded because operator[] would add an empty OUT.pcx to the map. Without the
    // file pcx stays empty, which isRefusal requires.
    if (platform.files.count("OUT.pcx"))
        outcome.pcx = platform.files["OUT.pcx"];
    return outcome;
}

// The reference that other formats are measured against: bare RGB, three bytes a pixel, row after
// row, with the size in a text file beside it. A picture of 37 x 29 takes 3,219 bytes and the line
// "37 29". The width and height must match rgb, as nothing here checks them.
std::map<std::string, Bytes> q0Files(const Bytes& rgb, uint32_t width, uint32_t height)
{
    std::string fal = "made by the tests\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n";
    return {{"REF.Q0", rgb}, {"REF.fal", Bytes(fal.begin(), fal.end())}};
}

// The file converts, under every option set, to the very PCX file of the
// Q0 picture of rgb.
void expectPlacedAsQ0(const std::string& what, const std::string& name, const Bytes& file,
                      const Bytes& rgb, uint32_t width, uint32_t height)
{
    // The reference is converted again for every option set, since the options change its PCX file
    // as well. A failed ASSERT leaves this helper only; the calling test goes on with its next
    // picture.
    for (const auto& options : OPTION_SETS) {
        Outcome reference = convert(q0Files(rgb, width, height), "REF.Q0", options);
        ASSERT_EQ(reference.exitCode, 0) << what << reference.console;
        Outcome ours = convert({{name, file}}, name, options);
        EXPECT_EQ(ours.exitCode, 0) << what << ours.console;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files byte by byte.
        EXPECT_TRUE(ours.pcx == reference.pcx) << what << " with " << options.size() << " options";
    }
}

// Brings a PNG sample to 8 bits. 16-bit samples keep their high byte, so 0x12FF gives 0x12 without
// rounding. Smaller depths are stretched to the full range: 2 of 2 bits gives 2 * 255 / 3 = 170.
// That division is exact for 1, 2, 4 and 8 bits, as 255 is a multiple of 1, 3, 15 and 255.
uint8_t scaleSample(uint32_t value, unsigned bits)
{
    if (bits == 16)
        return static_cast<uint8_t>(value >> 8);
    return static_cast<uint8_t>(value * 255 / ((1u << bits) - 1));
}

// Blends one channel over white; adding 127 before the division rounds to the nearest value. For c
// = 100 and a = 60 the sum is 6,000 + 49,725 + 127 = 55,852, which gives 219. Alpha 0 gives 255
// and alpha 255 gives c back.
uint8_t overWhiteByHand(uint8_t c, uint8_t a)
{
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// The RGB a viewer shows for pixel (x, y) of the layout, over white.
Rgb expectedPixel(const PngLayout& png, uint32_t x, uint32_t y)
{
    auto s = [&](unsigned c) { return scaleSample(png.sample(x, y, c), png.bitDepth); };
    // The alpha sample is the last channel: 1 for gray with alpha, 3 for RGBA. At 16 bits it is
    // cut to its high byte before the blend, like the colours.
    switch (png.colourType) {
    case 0: return {s(0), s(0), s(0)};
    case 2: return {s(0), s(1), s(2)};
    case 4: {
        uint8_t g = overWhiteByHand(s(0), s(1));
        return {g, g, g};
    }
    case 6: return {overWhiteByHand(s(0), s(3)), overWhiteByHand(s(1), s(3)), overWhiteByHand(s(2), s(3))};
    default: {
        // A palette index is taken as it stands; stretching it with scaleSample would name another
        // entry. Entries past the end of the transparency list are opaque, as the PNG standard has
        // it for a short tRNS chunk.
        uint32_t index = png.sample(x, y, 0);
        Rgb c = png.palette[index];
        uint8_t a = index < png.transparency.size() ? png.transparency[index] : 255;
        return {overWhiteByHand(c[0], a), overWhiteByHand(c[1], a), overWhiteByHand(c[2], a)};
    }
    }
}

// Rows run from the top and pixels from the left, the order in which q0Files hands them on.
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

// Makes a small layout for any colour type and depth. The width of 37 is no multiple of 8, so rows
// of 1, 2 and 4 bits end inside a byte: at 1 bit they take 5 bytes, with 3 bits to spare.
PngLayout pngOf(uint8_t colourType, uint8_t depth, bool interlaced)
{
    PngLayout png;
    png.width = 37;
    png.height = 29;
    png.colourType = colourType;
    png.bitDepth = depth;
    png.interlaced = interlaced;
    const uint32_t top = (1u << depth) - 1;
    // The lambda holds top by value because it lives on in the returned layout. The remainder
    // keeps samples within 0 to top, so in a palette picture every index has an entry; the x * y
    // term keeps rows from being plain shifts of one another.
    png.sample = [top](uint32_t x, uint32_t y, unsigned c) {
        return (x * 7 + y * 13 + c * 101 + (x * y) % 5) % (top + 1);
    };
    if (colourType == 3) {
        // One entry for each index the depth can hold. The casts keep the low byte, so larger
        // products wrap: entry 7 has red 259 - 256 = 3.
        for (uint32_t i = 0; i <= top; ++i)
            png.palette.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                                   static_cast<uint8_t>(i * i)});
        // At most the first five entries get an alpha: 0, 60, 120, 180 and 240. From 3 bits' worth
        // of entries up the list is shorter than the palette, so both listed and unlisted entries
        // are tested; at 1 bit the minimum stops it at the palette's two.
        for (uint32_t i = 0; i < std::min(top + 1, 5u); ++i)
            png.transparency.push_back(static_cast<uint8_t>(i * 60));
    }
    return png;
}

// The parameter is the colour type, then the bit depth.
class PngFormats : public ::testing::TestWithParam<std::tuple<uint8_t, uint8_t>> {};

// Each type and depth is written both plain and interlaced from the same samples, so both must
// place as the same RGB.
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

// These fifteen pairs are all the combinations of colour type and depth that the PNG standard
// allows.
INSTANTIATE_TEST_SUITE_P(EveryTypeAndDepth, PngFormats,
                         ::testing::Values(std::tuple<uint8_t, uint8_t>{0, 1}, std::tuple<uint8_t, uint8_t>{0, 2},
                                           std::tuple<uint8_t, uint8_t>{0, 4}, std::tuple<uint8_t, uint8_t>{0, 8},
                                           std::tuple<uint8_t, uint8_t>{0, 16}, std::tuple<uint8_t, uint8_t>{2, 8},
                                           std::tuple<uint8_t, uint8_t>{2, 16}, std::tuple<uint8_t, uint8_t>{3, 1},
                                           std::tuple<uint8_t, uint8_t>{3, 2}, std::tuple<uint8_t, uint8_t>{3, 4},
                                           std::tuple<uint8_t, uint8_t>{3, 8}, std::tuple<uint8_t, uint8_t>{4, 8},
                                           std::tuple<uint8_t, uint8_t>{4, 16}, std::tuple<uint8_t, uint8_t>{6, 8},
                                           std::tuple<uint8_t, uint8_t>{6, 16}));

// A refusal is exit code 2, no output, and the bell, one of the messages and the file name on the
// console. Only PIC.png and PIC.jpg are looked for, so callers must use those names. A shortage of
// memory exits with 1 and does not count.
bool isRefusal(const Outcome& outcome, const std::vector<std::string>& messages)
{
    if (outcome.exitCode != 2 || !outcome.pcx.empty())
        return false;
    for (const std::string& message : messages)
        if (outcome.console.find("\a" + message + "PIC.png\r\n") != std::string::npos ||
            outcome.console.find("\a" + message + "PIC.jpg\r\n") != std::string::npos)
            return true;
    return false;
}

TEST(PngFiles, EveryCutAndEveryBadChecksumIsRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    const std::vector<std::string> messages = {" error: Abnormal end of ", " error: Can't decode PNG "};
    for (bool interlaced : {false, true}) {
        PngLayout layout = pngOf(3, 4, interlaced);
        // Gives the file the tEXt chunk that the checksum loop below looks up.
        layout.textChunk = true;
        const Bytes png = makePng(layout);
        // The whole file must convert first; otherwise the refusals below would prove nothing
        // about the cuts.
        ASSERT_EQ(convert({{"PIC.png", png}}, "PIC.png", {}).exitCode, 0);
        // A PNG signature is 8 bytes long, so the shortest cut is the signature alone. The longest
        // lacks just the last byte, which belongs to the checksum of IEND: having every pixel is
        // not enough.
        for (size_t size = 8; size < png.size(); ++size) {
            Outcome cut = convert({{"PIC.png", Bytes(png.begin(), png.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.png", {});
            ASSERT_TRUE(isRefusal(cut, messages)) << size << " of " << png.size() << " bytes: " << cut.console;
        }
        for (const char* chunk : {"IHDR", "tEXt", "PLTE", "tRNS", "IDAT", "IEND"}) {
            Bytes damaged = png;
            // One flipped bit in the stored checksum leaves the chunk's contents as they were, so
            // the refusal must come from the check itself. That includes tEXt, which has no
            // bearing on the pixels.
            damaged[pngCrcOffset(png, chunk)] ^= 0x01;
            Outcome refused = convert({{"PIC.png", damaged}}, "PIC.png", {});
            EXPECT_TRUE(isRefusal(refused, {" error: Can't decode PNG "})) << chunk << ": " << refused.console;
        }
    }
}

// The limit of 300,000 bytes lies below the 360,000 the interlaced picture takes as RGBA. This
// refusal has its own exit code, 1, and its own advice, so isRefusal does not fit here.
TEST(PngFiles, InterlacedPicturesBeyondTheMemoryAreRefused)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    PngLayout layout = pngOf(2, 8, true);
    layout.width = 300;
    layout.height = 300;   // 360,000 bytes as RGBA
    const Bytes png = makePng(layout);
    Outcome scarce = convert({{"PIC.png", png}}, "PIC.png", {}, 300000);
    EXPECT_EQ(scarce.exitCode, 1);
    EXPECT_NE(scarce.console.find("\a error: Not enough memory / use -t or -y(smaller)\r\n"), std::string::npos)
        << scarce.console;
    // Streamed, the same picture needs a line only.
    layout.interlaced = false;
    EXPECT_EQ(convert({{"PIC.png", makePng(layout)}}, "PIC.png", {}, 300000).exitCode, 0);
}

// Slopes that differ by channel, so that swapped channels or axes show. Pixel (10, 14) is red 44,
// green 140 / 7 = 20 and blue 255 - 70 = 185.
Rgb photoPixel(uint32_t x, uint32_t y)
{
    return {static_cast<uint8_t>((x * 3 + y) % 256), static_cast<uint8_t>((x * y / 7) % 256),
            static_cast<uint8_t>(255 - (y * 5) % 256)};
}

TEST(JpegFiles, PlaceAsTheQ0OfTheDecodersPixelsAtTheScaleChosen)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    struct Case {
        const char* what;
        uint32_t width;
        uint32_t height;
        bool progressive;
        bool gray;
        bool cmyk;
        // The scale is written out by hand instead of asked of chooseJpegScale, so a run that
        // picks another one shows as a different PCX file.
        unsigned eighths;   // for the default frame, 640 x 200 of pixels 1.2 high
    };
    // 1600 x 1200 stands 320 x 200 in the frame: 2/8 gives 400 x 300.
    // 700 x 90 stands 640 x 69: 7/8 gives 613, 8/8 the 700 needed.
    const Case cases[] = {
        {"baseline", 1600, 1200, false, false, false, 2},
        {"progressive", 1600, 1200, true, false, false, 2},
        {"gray", 1600, 1200, false, true, false, 2},
        {"CMYK", 1600, 1200, false, false, true, 2},
        {"wide", 700, 90, false, false, false, 8},
        {"small", 64, 48, false, false, false, 8},
    };
    for (const Case& c : cases) {
        JpegLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.rgb = photoPixel;
        layout.progressive = c.progressive;
        layout.gray = c.gray;
        layout.cmyk = c.cmyk;
        Bytes jpeg = makeJpeg(layout);
        uint32_t width = 0;
        uint32_t height = 0;
        // The decoder sets width and height to the scaled size, 400 x 300 for the 1600 x 1200
        // cases, and the Q0 reference is made at that size. Only the default options are run,
        // because the expected scale holds for the default frame.
        Bytes rgb = decodeJpegReference(jpeg, c.eighths, width, height);
        Outcome reference = convert(q0Files(rgb, width, height), "REF.Q0", {});
        ASSERT_EQ(reference.exitCode, 0) << c.what << reference.console;
        Outcome ours = convert({{"PIC.jpg", jpeg}}, "PIC.jpg", {});
        EXPECT_EQ(ours.exitCode, 0) << c.what << ours.console;
        EXPECT_TRUE(ours.pcx == reference.pcx) << c.what;
    }
}

// The arguments are the picture's sides and the sides it must cover; the result counts eighths.
// For 1600 x 1200, 2/8 gives 400 wide: enough for 320, but one short of 401, which takes 3/8. When
// even full size is too small, as 100 x 100 for 640 x 480, the answer is 8.
TEST(JpegFiles, ScaleIsTheSmallestThatCoversThePlacement)
{
    EXPECT_EQ(chooseJpegScale(4000, 3000, 320, 200), 1u);
    EXPECT_EQ(chooseJpegScale(1600, 1200, 320, 200), 2u);
    EXPECT_EQ(chooseJpegScale(1600, 1200, 401, 200), 3u);
    EXPECT_EQ(chooseJpegScale(700, 90, 640, 69), 8u);
    EXPECT_EQ(chooseJpegScale(100, 100, 640, 480), 8u);
    // libjpeg rounds scaled sides up.
    EXPECT_EQ(scaledSide(4001, 1), 501u);
    // 1/8 of 4001 x 3001 rounds up to 501 x 376, which just covers the placement. Rounded down it
    // would be 500 x 375, and 2/8 would be chosen.
    EXPECT_EQ(chooseJpegScale(4001, 3001, 501, 376), 1u);
}

TEST(JpegFiles, CameraOrientationComposesWithTheUsersTurn)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    JpegLayout layout;
    layout.width = 120;
    layout.height = 80;
    layout.rgb = photoPixel;
    const Bytes upright = makeJpeg(layout);
    // The tagged files share the size and pixels of the upright one, so a difference in the output
    // can come only from the orientation.
    auto tagged = [&](uint8_t tag) {
        JpegLayout withTag = layout;
        withTag.exifOrientation = tag;
        return makeJpeg(withTag);
    };
    // EXPECT is used here because a failed ASSERT returns without a value, which a lambda that
    // returns bytes can't do.
    auto pcxOf = [](const Bytes& jpeg, const std::vector<std::string>& options) {
        Outcome outcome = convert({{"PIC.jpg", jpeg}}, "PIC.jpg", options);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
        return outcome.pcx;
    };
    // Tag 6 asks for a quarter turn clockwise: as -r on the upright file;
    // and -l undoes it.
    EXPECT_TRUE(pcxOf(tagged(6), {}) == pcxOf(upright, {"-r"}));
    EXPECT_TRUE(pcxOf(tagged(6), {"-l"}) == pcxOf(upright, {}));
    // Tag 8 asks for a quarter turn the other way, as -l does; tag 1 asks for none and must leave
    // -r as it is.
    EXPECT_TRUE(pcxOf(tagged(8), {"-q"}) == pcxOf(upright, {"-l", "-q"}));
    EXPECT_TRUE(pcxOf(tagged(1), {"-r"}) == pcxOf(upright, {"-r"}));

    // Tag 3 stands it on its head: the Q0 of the pixels turned half round.
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes rgb = decodeJpegReference(upright, 8, width, height);
    // Half a turn reverses the order of the pixels but not of the three bytes within each: of the
    // 9,600 pixels, the first becomes the last.
    Bytes turned(rgb.size());
    const size_t pixels = rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i)
        std::copy(rgb.begin() + static_cast<ptrdiff_t>(3 * i), rgb.begin() + static_cast<ptrdiff_t>(3 * i + 3),
                  turned.begin() + static_cast<ptrdiff_t>(3 * (pixels - 1 - i)));
    Outcome reference = convert(q0Files(turned, width, height), "REF.Q0", {"-o"});
    ASSERT_EQ(reference.exitCode, 0) << reference.console;
    EXPECT_TRUE(pcxOf(tagged(3), {"-o"}) == reference.pcx);
}

TEST(JpegFiles, CutFilesAreRefusedNotPadded)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    for (bool progressive : {false, true}) {
        JpegLayout layout;
        layout.width = 48;
        layout.height = 40;
        layout.rgb = photoPixel;
        layout.progressive = progressive;
        const Bytes jpeg = makeJpeg(layout);
        ASSERT_EQ(convert({{"PIC.jpg", jpeg}}, "PIC.jpg", {}).exitCode, 0);
        // The cuts start at three bytes, the start marker and the first byte of the next one. A
        // cut among the headers may give either message.
        for (size_t size = 3; size < jpeg.size(); ++size) {
            Outcome cut = convert({{"PIC.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(size))}},
                                  "PIC.jpg", {});
            ASSERT_TRUE(isRefusal(cut, {" error: Abnormal end of ", " error: Can't decode JPEG "}))
                << size << " of " << jpeg.size() << " bytes: " << cut.console;
        }
        // Cut inside the pixels, it is the early end the library would hide.
        Outcome half = convert({{"PIC.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() / 2))}},
                               "PIC.jpg", {});
        // Now the decode message no longer passes: the user must be told that the file ended
        // early. libjpeg by itself only warns, and fills in the rest of the picture.
        EXPECT_TRUE(isRefusal(half, {" error: Abnormal end of "})) << half.console;
        // Cut and given its end marker again, the data still stops short.
        Bytes ended(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() / 2));
        // FF D9 is the JPEG end marker. With it in place the file ends in due form, so the
        // shortage must be noticed in the picture data and not from running out of bytes.
        ended.insert(ended.end(), {0xFF, 0xD9});
        Outcome marked = convert({{"PIC.jpg", ended}}, "PIC.jpg", {});
        EXPECT_TRUE(isRefusal(marked, {" error: Abnormal end of "})) << marked.console;
    }
}

TEST(JpegFiles, ProgressivePicturesBeyondTheMemoryAreRefused)
{
    if (!JPEG_FORMAT.built)
        GTEST_SKIP() << "built without libjpeg";
    JpegLayout layout;
    layout.width = 640;
    layout.height = 480;   // coefficients of 4,800 + 2 x 1,200 blocks: 921,600 bytes
    layout.rgb = photoPixel;
    // A progressive file refines its coefficients over several scans, so they are all held until
    // the last: 7,200 blocks of 64 coefficients at two bytes each. That exceeds the 800,000 bytes
    // given; the baseline file below has to fit in them.
    layout.progressive = true;
    Outcome scarce = convert({{"PIC.jpg", makeJpeg(layout)}}, "PIC.jpg", {}, 800000);
    EXPECT_EQ(scarce.exitCode, 1) << scarce.console;
    EXPECT_NE(scarce.console.find("\a error: Not enough memory / use -t or -y(smaller)\r\n"), std::string::npos);
    layout.progressive = false;
    EXPECT_EQ(convert({{"PIC.jpg", makeJpeg(layout)}}, "PIC.jpg", {}, 800000).exitCode, 0);
}

TEST(PictureFormats, RecognisedByTheirFirstBytesWhateverTheName)
{
    if (!PNG_FORMAT.built || !JPEG_FORMAT.built)
        GTEST_SKIP() << "built without a decoder";
    const Bytes png = makePng(pngOf(2, 8, false));
    JpegLayout layout;
    layout.rgb = photoPixel;
    const Bytes jpeg = makeJpeg(layout);
    // A name without extension gets ".bmp", and the bytes decide.
    Outcome named = convert({{"PHOTO.bmp", png}}, "PHOTO", {});
    EXPECT_EQ(named.exitCode, 0) << named.console;
    EXPECT_TRUE(named.pcx == convert({{"PIC.png", png}}, "PIC.png", {}).pcx);
    Outcome jpegNamedPng = convert({{"x.png", jpeg}}, "x.png", {});
    EXPECT_EQ(jpegNamedPng.exitCode, 0) << jpegNamedPng.console;
    // photo.jpg converts to photo.pcx as any input does.
    MemoryPlatform platform;
    // This goes past convert, which names the output itself; here the program must derive the name
    // from the input.
    platform.files["photo.jpg"] = jpeg;
    RunResult run = runWith(platform, {"photo.jpg"});
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(platform.files.count("photo.pcx"), 1u);
    // Only the start counts: a PNG signature behind a prefix is no bitmap.
    Bytes prefixed(128, 0);
    prefixed.insert(prefixed.end(), png.begin(), png.end());
    // Just the exit code is checked, not which message the refusal gives.
    EXPECT_EQ(convert({{"PIC.bmp", prefixed}}, "PIC.bmp", {}).exitCode, 2);
}

TEST(PictureFormats, WithoutItsDecoderAFormatIsRefusedSayingSo)
{
    // The first bytes decide; what follows is never looked at.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    struct Case {
        bool supported;
        const char* name;
        Bytes file;
        std::string message;
    };
    const Case cases[] = {
        {PNG_FORMAT.built, "PIC.png", png, " error: Built without PNG support, can't read PIC.png\r\n"},
        {JPEG_FORMAT.built, "PIC.jpg", jpeg, " error: Built without JPEG support, can't read PIC.jpg\r\n"},
    };
    // In a build with both decoders no case runs, and the flag turns that into a skip instead of a
    // pass that tested nothing.
    bool tested = false;
    for (const Case& c : cases) {
        if (c.supported)
            continue;
        Outcome refused = convert({{c.name, c.file}}, c.name, {});
        EXPECT_EQ(refused.exitCode, 2);
        // The console must match as a whole, so any further output besides the banner and the
        // message fails too.
        EXPECT_EQ(refused.console, bannerLine() + "\a" + c.message);
        tested = true;
    }
    if (!tested)
        GTEST_SKIP() << "built with both decoders";
}

} // namespace

} // namespace dithra::test
