// The colour stage: what a file says of its colours (an ICC profile, a
// PNG's gAMA, cHRM and sRGB) turns the delivered colours into sRGB's, as
// a browser shows them; files without such data, data that cannot be
// used and --no-colour-profiles keep the colours as stored, byte for byte.
#include "input/colour_profile.h"
#include "input/jpeg_source.h"
#include "input/png_source.h"
#include "support/bmp_variants.h"
#include "support/conversions.h"
#include "support/encoded_pictures.h"
#include "support/picture_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// Tells the tests at run time which kind of build this is, so that they can skip or turn their
// expectation round.
bool colourManaged()
{
#ifdef DITHRA_WITH_LCMS
    return true;
#else
    return false;
#endif
}

// An iCCP chunk: name, compression method 0, the zlib-compressed profile.
Bytes iccpChunk(const Bytes& profile)
{
    // Three letters of name, the 0 that ends it, then the 0 of the compression method; the packed
    // profile has to follow directly.
    Bytes chunk = {'i', 'c', 'c', 0, 0};
    Bytes packed = zlibCompressed(profile);
    chunk.insert(chunk.end(), packed.begin(), packed.end());
    return chunk;
}

// The colours of the delivered lines, red, green, blue, whatever their
// layout, after the colour stage.
Bytes deliveredColours(const std::string& name, const Bytes& file)
{
    // The order is fixed: open, start at full size, then read the lines one after the other. A
    // failure at any of these steps gives an empty result, which shownAs rejects by itself; a
    // direct comparison needs a baseline known not to be empty.
    OpenedPicture opened;
    openPictureFile(opened, name, file);
    if (!opened.status.ok() || !startFullSize(opened).ok())
        return {};
    const StoredPicture& stored = opened.picture.stored;
    Bytes rgb;
    for (uint32_t y = 0; y < opened.picture.height; ++y) {
        const uint8_t* line = nullptr;
        if (!readPictureLine(opened.platform, opened.file, opened.picture, line).ok())
            return {};
        for (uint32_t x = 0; x < opened.picture.width; ++x) {
            if (stored.layout == LineLayout::PALETTE) {
                const unsigned bits = stored.bitsPerPixel;
                // With 4 bits an even x takes the high half of its byte and an odd x the low half.
                // The last branch reads single bits, highest first: x 10 is in byte 1, shifted by
                // 7 - 2 = 5.
                const unsigned index = bits == 8 ? line[x]
                                     : bits == 4 ? (x & 1 ? line[x / 2] & 15u : line[x / 2] >> 4)
                                                 : (line[x / 8] >> (7 - x % 8)) & 1u;
                rgb.insert(rgb.end(), stored.paletteRgb[index], stored.paletteRgb[index] + 3);
            } else {
                // Layouts other than PALETTE are read as 3 bytes a pixel, and BLUE_FIRST has its
                // outer two swapped.
                const uint8_t* p = line + 3 * x;
                const bool blueFirst = stored.layout == LineLayout::BLUE_FIRST;
                rgb.insert(rgb.end(), {blueFirst ? p[2] : p[0], p[1], blueFirst ? p[0] : p[2]});
            }
        }
    }
    return rgb;
}

// sRGB's encoding of a linear intensity 0 to 1, as 0 to 255.
double srgbLevel(double linear)
{
    // A linear 0.5 takes the power branch and gives about 0.735, so level 187.5. The result stays
    // a fraction, and shownAs compares with it unrounded.
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return 255 * encoded;
}

// Level v of a picture whose samples are the given power of intensity.
double shownLevel(unsigned v, double exponent) { return srgbLevel(std::pow(v / 255.0, exponent)); }

// Every sample within one level of what the screen shows.
::testing::AssertionResult shownAs(const Bytes& delivered, const Bytes& stored, double exponent)
{
    // Two empty sides fail as well, because deliveredColours answers an error with an empty
    // result.
    if (delivered.size() != stored.size() || delivered.empty())
        return ::testing::AssertionFailure() << delivered.size() << " samples delivered, " << stored.size() << " stored";
    for (size_t i = 0; i < stored.size(); ++i) {
        // Stored 128 at exponent 1.0 should show as about 187.85, so 187 and 188 pass and 189 does
        // not.
        const double expected = shownLevel(stored[i], exponent);
        if (std::fabs(delivered[i] - expected) > 1.0)
            return ::testing::AssertionFailure() << "sample " << i << " stored " << int(stored[i]) << " shown "
                                                 << int(delivered[i]) << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

// Along a line the value climbs by 4 over 64 pixels, and y * 21 moves its remainder modulo 4 on by
// one each line, so any four lines running meet all 256 levels, or all 256 palette indices. The 85
// for each channel keeps red, green and blue apart.
PngLayout rampPng(uint8_t colourType)
{
    PngLayout png;
    png.width = 64;
    png.height = 12;
    png.colourType = colourType;
    png.bitDepth = 8;
    png.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 4 + y * 21 + c * 85) % 256; };
    if (colourType == 3) {
        for (unsigned i = 0; i < 256; ++i)
            png.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        // A palette picture has one sample a pixel, the index, so this replaces the function that
        // depends on the channel.
        png.sample = [](uint32_t x, uint32_t y, unsigned) { return (x * 4 + y * 21) % 256; };
    }
    return png;
}

// gAMA holds its exponent times 100000, so 45455 stands for 1/2.2.
Bytes gamaChunk(uint32_t gamma) { return bigEndianBytes(gamma); }

// The values are x and y of white, red, green and blue in that order, each times 100000. The array
// reference accepts only tables of exactly 8 values.
Bytes chrmChunk(const uint32_t (&values)[8])
{
    Bytes data;
    for (uint32_t v : values)
        appendBig32(data, v);
    return data;
}

TEST(ColourStage, GammaAndProfilesOfPngFilesAreShownAsTheScreenShowsThem)
{
    if (!PNG_FORMAT.built || !colourManaged())
        GTEST_SKIP() << "built without libspng or Little CMS";
    struct Case {
        const char* what;
        uint8_t colourType;
        std::vector<PngChunk> chunks;
        double exponent;   // the stored samples' power of intensity
    };
    // gAMA gives the exponent the samples were encoded with, so the power back to intensity is its
    // inverse: 50000 is 0.5 and becomes 2.0. The profile makers take that power directly.
    // shownLevel treats each channel alone, so no case here carries a cHRM;
    // PrimariesOfCHrmAreApplied covers that.
    const Case cases[] = {
        {"gray, gAMA 1.0 (a palette of levels)", 0, {{"gAMA", gamaChunk(100000)}}, 1.0},
        {"RGB, gAMA 1.0 (each line)", 2, {{"gAMA", gamaChunk(100000)}}, 1.0},
        {"palette, gAMA 1.0 (its entries)", 3, {{"gAMA", gamaChunk(100000)}}, 1.0},
        {"RGB, gAMA 0.5", 2, {{"gAMA", gamaChunk(50000)}}, 2.0},
        {"RGB, iCCP of exponent 1.8", 2, {{"iCCP", iccpChunk(makeRgbProfile(1.8))}}, 1.8},
        {"gray, iCCP of a gray profile", 0, {{"iCCP", iccpChunk(makeGrayProfile(1.0))}}, 1.0},
        {"RGB, the profile wins over gAMA", 2,
         {{"gAMA", gamaChunk(100000)}, {"iCCP", iccpChunk(makeRgbProfile(2.6))}}, 2.6},
    };
    for (const Case& c : cases) {
        PngLayout layout = rampPng(c.colourType);
        // The baseline is the same picture without the chunks, read the same way, so a difference
        // can come only from the chunks.
        const Bytes stored = deliveredColours("PIC.png", makePng(layout));
        layout.beforePalette = c.chunks;
        const Bytes shown = deliveredColours("PIC.png", makePng(layout));
        EXPECT_TRUE(shownAs(shown, stored, c.exponent)) << c.what;
    }
}

// The data that means sRGB, data of another kind and data that cannot be
// read leave the file's bytes as they are: the very PCX of the file
// without it, under every option set.
TEST(ColourStage, WhatMeansSrgbOrCannotBeUsedKeepsTheColoursAsStored)
{
    // Little CMS is not asked for, because a build without it has to keep the stored colours in
    // these cases too.
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    // Red carries the green primary of sRGB, 0.30 and 0.60, and green carries the red one, 0.64
    // and 0.33.
    const uint32_t swapped[8] = {31270, 32900, 30000, 60000, 64000, 33000, 15000, 6000};
    Bytes broken = iccpChunk(makeRgbProfile(1.0));
    // The cut takes 30 bytes off the compressed stream, so the profile cannot be unpacked whole.
    // The size check keeps the subtraction from wrapping below zero.
    broken.resize(broken.size() > 40 ? broken.size() - 30 : broken.size());
    struct Case {
        const char* what;
        uint8_t colourType;
        std::vector<PngChunk> chunks;
    };
    // 100000 / 2.2 rounds to 45455, and 45000, about 1 percent lower, has to count as sRGB too. In
    // the third case the sRGB chunk overrules a gAMA and a cHRM that would otherwise change the
    // colours. A gAMA of 0 has no inverse, so it must be passed over.
    const Case cases[] = {
        {"gAMA 1/2.2", 2, {{"gAMA", gamaChunk(45455)}}},
        {"gAMA 0.45", 0, {{"gAMA", gamaChunk(45000)}}},
        {"sRGB before gAMA 1.0 and a swapped cHRM", 2,
         {{"sRGB", {0}}, {"gAMA", gamaChunk(100000)}, {"cHRM", chrmChunk(swapped)}}},
        {"sRGB's own profile", 2, {{"iCCP", iccpChunk(makeSrgbProfile())}}},
        {"an RGB profile in a gray picture", 0, {{"iCCP", iccpChunk(makeRgbProfile(1.0))}}},
        {"a gray profile in an RGB picture", 2, {{"iCCP", iccpChunk(makeGrayProfile(1.0))}}},
        {"a profile that is no profile", 2, {{"iCCP", iccpChunk(Bytes(300, 0x41))}}},
        {"a profile cut short", 2, {{"iCCP", broken}}},
        {"gAMA of 0", 2, {{"gAMA", gamaChunk(0)}}},
    };
    for (const Case& c : cases) {
        PngLayout layout = rampPng(c.colourType);
        const Bytes plain = makePng(layout);
        layout.beforePalette = c.chunks;
        const Bytes tagged = makePng(layout);
        for (const auto& options : OPTION_SETS) {
            Outcome reference = convert({{"PIC.png", plain}}, "PIC.png", options);
            Outcome ours = convert({{"PIC.png", tagged}}, "PIC.png", options);
            ASSERT_EQ(reference.exitCode, 0) << c.what << reference.console;
            EXPECT_EQ(ours.exitCode, 0) << c.what << ours.console;
            EXPECT_TRUE(ours.pcx == reference.pcx) << c.what;
        }
    }
}

TEST(ColourStage, PrimariesOfCHrmAreApplied)
{
    if (!PNG_FORMAT.built || !colourManaged())
        GTEST_SKIP() << "built without libspng or Little CMS";
    // Red and green chromaticities swapped: the file's pure red is the
    // screen's green.
    const uint32_t swapped[8] = {31270, 32900, 30000, 60000, 64000, 33000, 15000, 6000};
    PngLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.colourType = 2;
    layout.sample = [](uint32_t, uint32_t, unsigned c) { return c == 0 ? 255u : 0u; };
    // This gAMA means sRGB, so the swapped primaries are all that can move the colours.
    layout.beforePalette = {{"gAMA", gamaChunk(45455)}, {"cHRM", chrmChunk(swapped)}};
    const Bytes shown = deliveredColours("PIC.png", makePng(layout));
    // 4 x 2 pixels of 3 bytes. This also stops at a failed read, whose empty result would let the
    // loop below pass without checking a sample.
    ASSERT_EQ(shown.size(), 24u);
    for (size_t i = 0; i < shown.size(); i += 3) {
        EXPECT_LE(shown[i], 1) << i;
        EXPECT_GE(shown[i + 1], 254) << i;
        EXPECT_LE(shown[i + 2], 1) << i;
    }
}

TEST(ColourStage, TheOptionKeepsTheColoursAsStored)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    PngLayout layout = rampPng(2);
    const Bytes plain = makePng(layout);
    layout.beforePalette = {{"gAMA", gamaChunk(100000)}};
    const Bytes linear = makePng(layout);
    Outcome reference = convert({{"PIC.png", plain}}, "PIC.png", {});
    Outcome off = convert({{"PIC.png", linear}}, "PIC.png", {"--no-colour-profiles"});
    // This run proves that the chunk changes the picture in a build with Little CMS. Without it,
    // off matching the reference could just mean that the gAMA had no effect.
    Outcome on = convert({{"PIC.png", linear}}, "PIC.png", {});
    ASSERT_EQ(reference.exitCode, 0);
    EXPECT_EQ(off.exitCode, 0) << off.console;
    EXPECT_TRUE(off.pcx == reference.pcx);
    if (colourManaged())
        EXPECT_FALSE(on.pcx == reference.pcx);
    else
        EXPECT_TRUE(on.pcx == reference.pcx);
}

// A JPEG's profile in numbered APP2 segments, in any order: joined by
// their numbers; a profile missing a segment is none.
TEST(ColourStage, JpegProfilesAreJoinedFromTheirSegments)
{
    if (!JPEG_FORMAT.built || !colourManaged())
        GTEST_SKIP() << "built without libjpeg or Little CMS";
    const Bytes profile = makeRgbProfile(1.0);
    ASSERT_GT(profile.size(), 100u);
    // Builds one APP2 marker: the identifier with its closing 0, the segment's number counted from
    // 1, the number of segments, then the profile bytes from the first position up to, but not
    // including, the second.
    auto segment = [&](unsigned number, unsigned count, size_t from, size_t to) {
        Bytes data = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(number), uint8_t(count)};
        data.insert(data.end(), profile.begin() + static_cast<ptrdiff_t>(from), profile.begin() + static_cast<ptrdiff_t>(to));
        return std::pair<int, Bytes>{0xE2, data};
    };
    const size_t half = profile.size() / 2;
    JpegLayout layout;
    layout.width = 32;
    layout.height = 16;
    layout.rgb = [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 8), uint8_t(y * 16), uint8_t(128)}; };
    // Markers leave the compressed pixels alone, so both readings share the same JPEG losses and
    // only the profile can make them differ.
    const Bytes stored = deliveredColours("PIC.jpg", makeJpeg(layout));
    ASSERT_FALSE(stored.empty());

    // Segment 2 comes first, and an APP2 marker of another kind stands between the two and must
    // not be joined in.
    layout.markers = {segment(2, 2, half, profile.size()), {0xE2, {'F', 'P', 'X', 'R', 0}}, segment(1, 2, 0, half)};
    EXPECT_TRUE(shownAs(deliveredColours("PIC.jpg", makeJpeg(layout)), stored, 1.0)) << "two segments";
    layout.markers = {segment(1, 1, 0, profile.size())};
    EXPECT_TRUE(shownAs(deliveredColours("PIC.jpg", makeJpeg(layout)), stored, 1.0)) << "one segment";
    // These two segments together hold the whole profile, so joining whatever is present would
    // give a usable one. Only their numbers, 1 and 3 of 3, tell that one is missing.
    layout.markers = {segment(1, 3, 0, half), segment(3, 3, half, profile.size())};
    EXPECT_EQ(deliveredColours("PIC.jpg", makeJpeg(layout)), stored) << "a segment missing";
}

TEST(ColourStage, GrayJpegsTakeGrayProfiles)
{
    if (!JPEG_FORMAT.built || !colourManaged())
        GTEST_SKIP() << "built without libjpeg or Little CMS";
    const Bytes profile = makeGrayProfile(1.0);
    Bytes data = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    data.insert(data.end(), profile.begin(), profile.end());
    JpegLayout layout;
    layout.width = 64;
    layout.height = 8;
    layout.gray = true;
    layout.rgb = [](uint32_t x, uint32_t) { return Rgb{uint8_t(x * 4), uint8_t(x * 4), uint8_t(x * 4)}; };
    const Bytes stored = deliveredColours("PIC.jpg", makeJpeg(layout));
    layout.markers = {{0xE2, data}};
    EXPECT_TRUE(shownAs(deliveredColours("PIC.jpg", makeJpeg(layout)), stored, 1.0));
}

// Without a profile a CMYK picture keeps the ink rule; the rule itself.
TEST(ColourStage, InksWithoutAProfileFollowTheInkRule)
{
    // Four pixels of cyan, magenta, yellow and black. Without inversion a channel is (255 - ink) *
    // (255 - black) / 255, rounded: the last pixel's cyan gives 245 * 155 / 255 = 149. Inverted,
    // it is ink * black / 255, so 10 * 100 / 255 = 4.
    const uint8_t inks[] = {0, 0, 0, 0, 255, 255, 255, 255, 255, 0, 128, 255, 10, 20, 30, 100};
    uint8_t plain[12] = {};
    uint8_t inverted[12] = {};
    inksToRgb(inks, 4, false, plain);
    inksToRgb(inks, 4, true, inverted);
    const uint8_t plainExpected[12] = {255, 255, 255, 0, 0, 0, 0, 0, 0, 149, 143, 137};
    const uint8_t invertedExpected[12] = {0, 0, 0, 255, 255, 255, 255, 0, 128, 4, 8, 12};
    EXPECT_TRUE(std::equal(plain, plain + 12, plainExpected));
    EXPECT_TRUE(std::equal(inverted, inverted + 12, invertedExpected));
}

// A pipe that delivers a few bytes at a time gives the same picture.
TEST(ColourStage, ProfilesThroughAPipeGiveTheSamePicture)
{
    // Little CMS is not needed here, as the whole and the piecemeal run have to agree in either
    // build.
    if (!PNG_FORMAT.built || !JPEG_FORMAT.built)
        GTEST_SKIP() << "built without a decoder";
    PngLayout png = rampPng(2);
    png.beforePalette = {{"iCCP", iccpChunk(makeRgbProfile(1.4))}};
    const Bytes profile = makeRgbProfile(1.4);
    Bytes app2 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    app2.insert(app2.end(), profile.begin(), profile.end());
    JpegLayout jpeg;
    jpeg.width = 40;
    jpeg.height = 24;
    jpeg.rgb = [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 6), uint8_t(y * 10), uint8_t(200)}; };
    jpeg.markers = {{0xE2, app2}};
    const std::pair<const char*, Bytes> files[] = {{"PIC.png", makePng(png)}, {"PIC.jpg", makeJpeg(jpeg)}};
    for (const auto& [name, file] : files) {
        Outcome whole = convert({{name, file}}, name, {});
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        // Short reads split chunk headers, markers and the profile at different places, so code
        // that counts on a full read fails at one of these sizes.
        for (size_t chunk : {1u, 2u, 7u, 200u}) {
            MemoryPlatform platform;
            platform.files[name] = file;
            platform.readChunk = chunk;
            RunResult run = runWith(platform, {name, "OUT.pcx"});
            EXPECT_EQ(run.exitCode, 0) << name << " " << chunk << run.console;
            EXPECT_TRUE(platform.files["OUT.pcx"] == whole.pcx) << name << " " << chunk;
        }
    }
}

// A V5 bitmap's embedded profile: after the pixels, where writers put it,
// it applies to a file that can seek; a pipe reaches it too late and keeps
// the colours as stored; in front of the pixels a pipe takes it as well.
TEST(ColourStage, EmbeddedProfilesOfV5BitmapsApply)
{
    if (!colourManaged())
        GTEST_SKIP() << "built without Little CMS";
    BmpPicture ramp;
    ramp.width = 64;
    ramp.height = 4;
    ramp.rgb = [](int x, int y) { return Rgb{uint8_t(x * 4), uint8_t(x * 4 + y), uint8_t(255 - x * 4)}; };
    BmpVariant v5;
    v5.headerSize = 124;
    v5.bits = 24;
    const Bytes plain = makeBmpVariant(ramp, v5);
    const Bytes profile = makeRgbProfile(1.8);
    auto withProfile = [&](bool beforePixels) {
        Bytes file = plain;
        const uint32_t dataOffset = uint32_t(file[10]) | uint32_t(file[11]) << 8 | uint32_t(file[12]) << 16;
        uint32_t at = static_cast<uint32_t>(file.size());
        if (beforePixels) {
            at = dataOffset;
            file.insert(file.begin() + static_cast<ptrdiff_t>(dataOffset), profile.begin(), profile.end());
            // The inserted profile pushes the pixels back, so the offset in the file header has to
            // grow by its size, or profile bytes would be read as pixels.
            const uint32_t moved = dataOffset + static_cast<uint32_t>(profile.size());
            for (unsigned i = 0; i < 4; ++i)
                file[10 + i] = uint8_t(moved >> (8 * i));
        } else {
            file.insert(file.end(), profile.begin(), profile.end());
        }
        // The fields are the colour space type, the profile's position and its size. Their offsets
        // count from the picture header at byte 14, and so does the stored position, hence at -
        // 14.
        const uint32_t fields[3][2] = {{56, 0x4D424544}, {112, at - 14}, {116, static_cast<uint32_t>(profile.size())}};
        for (const auto& [offset, value] : fields)
            for (unsigned i = 0; i < 4; ++i)
                file[14 + offset + i] = uint8_t(value >> (8 * i));
        return file;
    };
    const Bytes stored = deliveredColours("PLAIN.bmp", plain);
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(shownAs(deliveredColours("V5.bmp", withProfile(false)), stored, 1.8));
    EXPECT_TRUE(shownAs(deliveredColours("V5.bmp", withProfile(true)), stored, 1.8));

    for (bool beforePixels : {false, true}) {
        Outcome fromDisk = convert({{"V5.bmp", withProfile(beforePixels)}}, "V5.bmp", {});
        MemoryPlatform pipe;
        pipe.files["V5.bmp"] = withProfile(beforePixels);
        pipe.inputsArePipes = true;
        // At 7 bytes a read, the headers and the profile arrive in many pieces.
        pipe.readChunk = 7;
        ASSERT_EQ(runWith(pipe, {"V5.bmp", "OUT.pcx"}).exitCode, 0);
        Outcome asStored = convert({{"PLAIN.bmp", plain}}, "PLAIN.bmp", {});
        EXPECT_TRUE(pipe.files["OUT.pcx"] == (beforePixels ? fromDisk.pcx : asStored.pcx)) << beforePixels;
    }
}

// What a build without Little CMS shows as stored, and says so (the page
// then converts the file with its full module): a profile, a gAMA or cHRM
// that does not say sRGB. A build with it shows them as the screen does
// and says nothing.
TEST(ColourStage, ABuildWithoutTheLibrarySaysWhatItShowsAsStored)
{
    struct Case {
        const char* what;
        bool profile;
        uint32_t gamma;
        bool chromaticities;
        bool srgb;
        bool stated;
    };
    // A gamma of 0 stands for no gAMA. sRGB settles a gAMA beside it but not a profile, so the
    // last case still counts as stated.
    const Case cases[] = {
        {"nothing stated", false, 0, false, false, false},
        {"a profile", true, 0, false, false, true},
        {"a gAMA", false, 100000, false, false, true},
        {"a cHRM", false, 0, true, false, true},
        {"sRGB with its gAMA", false, 45455, false, true, false},
        {"a profile beside sRGB", true, 45455, false, true, true},
    };
    for (const Case& c : cases) {
        StoredPicture picture;
        // Three bytes are no usable profile; its presence alone has to count, as the picture is
        // filled in by hand and no file is read.
        if (c.profile)
            picture.iccProfile = {1, 2, 3};
        picture.stated.gamma = c.gamma;
        picture.stated.chromaticities = c.chromaticities;
        picture.stated.srgb = c.srgb;
        EXPECT_EQ(coloursLeftAsStored(picture), c.stated && !colourManaged()) << c.what;
    }
}

} // namespace

} // namespace dithra::test
