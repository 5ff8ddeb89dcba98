// TIFF files as whole runs: every photometric kind, depth, compression,
// strip and tile layout places as the Q0 picture of the same pixels (over
// white where there is alpha), the Orientation tag turns the picture as
// EXIF's does, a pipe gives the same picture as the file, and cut or
// damaged files are refused.
#include "input/picture_source.h"
#include "input/tiff_source.h"
#include "support/conversions.h"
#include "support/tiff_pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// The tags' values, as the files hold them.
constexpr uint16_t WHITE_IS_ZERO = 0;
constexpr uint16_t BLACK_IS_ZERO = 1;
constexpr uint16_t RGB = 2;
constexpr uint16_t PALETTE = 3;
constexpr uint16_t CMYK = 5;
constexpr uint16_t YCBCR = 6;
constexpr uint16_t CIELAB = 8;
// The numbers start again for each tag: 1 is BLACK_IS_ZERO as a photometric kind, ASSOCIATED as an
// extra sample and NONE as a compression. The compiler will not notice a constant put in the wrong
// field.
constexpr uint16_t ASSOCIATED = 1;
constexpr uint16_t UNASSOCIATED = 2;
constexpr uint16_t NONE = 1;
constexpr uint16_t CCITT_RLE = 2;
constexpr uint16_t CCITT_G3 = 3;
constexpr uint16_t CCITT_G4 = 4;
constexpr uint16_t LZW = 5;
constexpr uint16_t JPEG = 7;
constexpr uint16_t DEFLATE = 8;
constexpr uint16_t PACKBITS = 32773;
constexpr uint16_t JBIG = 34661;
constexpr uint16_t LZMA = 34925;
constexpr uint16_t ZSTD = 50000;
constexpr uint16_t LERC = 34887;
constexpr uint16_t PIXARLOG = 32909;

// Brings a sample of 1 to 31 bits to 0..255, rounded to the nearest; the full value always gives
// 255. A 5-bit 10 becomes (2550 + 15) / 31 = 82.
uint8_t scaled(uint32_t value, unsigned bits)
{
    const uint32_t top = (1u << bits) - 1;
    return static_cast<uint8_t>((uint64_t{value} * 255 + top / 2) / top);
}

// The number of colour samples is also the index of the alpha sample that follows them. YCBCR and
// CIELAB would come out as 1, but their tests take the pixels from decodeTiffReference and do not
// come here.
unsigned coloursOf(uint16_t photometric)
{
    return photometric == RGB ? 3 : photometric == CMYK ? 4 : 1;
}

// An unassociated colour is weighed by alpha here: 100 at alpha 128 gives 177. An associated one
// is stored already weighed, so only the white is added: 100 + 127 = 227. The test pattern also
// has colours larger than their alpha, such as 200 at alpha 100, and the limit keeps those at 255
// instead of letting them wrap.
uint8_t blend(uint16_t kind, uint8_t colour, uint8_t alpha)
{
    if (kind == UNASSOCIATED)
        return static_cast<uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
    return static_cast<uint8_t>(std::min(255, colour + 255 - alpha));
}

// The colour a viewer shows for the stored pixel (x, y), over white.
Rgb expectedPixel(const TiffLayout& t, uint32_t x, uint32_t y)
{
    auto s = [&](unsigned i) { return scaled(t.sample(x, y, i), t.bitsPerSample); };
    Rgb rgb{};
    switch (t.photometric) {
    case WHITE_IS_ZERO:
    case BLACK_IS_ZERO: {
        // The level is turned round after scaling and before any blending, so alpha itself is
        // never inverted.
        uint8_t level = t.photometric == WHITE_IS_ZERO ? static_cast<uint8_t>(255 - s(0)) : s(0);
        rgb = {level, level, level};
        break;
    }
    // The map holds all the reds, then all the greens, then all the blues, each 2 to the power of
    // the depth long. The blue of index 3 in a 4-bit palette is therefore at 2 x 16 + 3 = 35.
    case PALETTE: {
        const size_t entries = size_t{1} << t.bitsPerSample;
        // The entries are meant to be 16 bits wide, but some files hold 8-bit values in them. If
        // no entry reaches 256 they are taken as they stand; a single larger one makes the whole
        // map count as 16-bit, and the high byte is shown.
        const bool eightBit = std::all_of(t.colourMap.begin(), t.colourMap.end(), [](uint16_t v) { return v < 256; });
        const uint32_t index = t.sample(x, y, 0);
        for (size_t c = 0; c < 3; ++c) {
            const uint16_t v = t.colourMap[c * entries + index];
            rgb[c] = static_cast<uint8_t>(eightBit ? v : v >> 8);
        }
        return rgb;
    }
    case RGB:
        rgb = {s(0), s(1), s(2)};
        break;
    case CMYK:
        // Each ink and the black take their share of the light one after the other. A cyan of 100
        // with a black of 50 leaves (155 x 205 + 127) / 255 = 125 of red.
        for (unsigned c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint8_t>(((255 - s(c)) * (255 - s(3)) + 127) / 255);
        break;
    }
    // An extra sample of another kind is left alone, so a fourth sample of unspecified meaning
    // must not change the colour.
    if (t.extraSample == ASSOCIATED || t.extraSample == UNASSOCIATED) {
        const uint8_t alpha = s(coloursOf(t.photometric));
        for (uint8_t& c : rgb)
            c = blend(t.extraSample, c, alpha);
    }
    return rgb;
}

// Lists the pixels as stored, from the top line down. The Orientation tag is not applied here;
// uprightOf does that.
Bytes expectedRgb(const TiffLayout& t)
{
    Bytes rgb;
    for (uint32_t y = 0; y < t.height; ++y)
        for (uint32_t x = 0; x < t.width; ++x) {
            Rgb c = expectedPixel(t, x, y);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    return rgb;
}

// A pattern that reaches every value of the depth and differs per sample.
TiffLayout layoutOf(uint16_t photometric, uint16_t bits, uint16_t samples)
{
    // 37 by 29 is a multiple of 8 in neither direction, so lines of 1-bit samples end inside a
    // byte, and tiles of 16 at the right and bottom edges are only partly filled.
    TiffLayout t;
    t.width = 37;
    t.height = 29;
    t.photometric = photometric;
    t.bitsPerSample = bits;
    t.samplesPerPixel = samples;
    const uint32_t top = (1u << bits) - 1;
    // The remainder keeps each sample within its depth, and the step for s sets the samples of one
    // pixel apart: at 8 bits pixel (1, 0) has 239 as its first sample and 236 as its second.
    t.sample = [top](uint32_t x, uint32_t y, unsigned s) {
        return static_cast<uint32_t>((uint64_t{x} * 7919 + y * 104729 + s * 1299709 + (x * y) % 5) % (uint64_t{top} + 1));
    };
    if (photometric == PALETTE) {
        const uint32_t entries = top + 1;
        // Laid out as expectedPixel reads it, reds, greens, blues. Some entries are above 255 at
        // each depth used, so the map counts as 16-bit unless a test changes it.
        t.colourMap.resize(3 * size_t{entries});
        for (uint32_t i = 0; i < entries; ++i) {
            // As 8-bit values times 257, times 256 and neither.
            t.colourMap[i] = static_cast<uint16_t>(((i * 37) % 256) * 257);
            t.colourMap[entries + i] = static_cast<uint16_t>((255 - i % 256) * 256);
            t.colourMap[2 * entries + i] = static_cast<uint16_t>(i * i * 131);
        }
    }
    return t;
}

// As in a table: the name goes into failure messages, and the layout gives both the file and its
// expected pixels.
struct Variant {
    const char* what;
    TiffLayout layout;
};

// Takes the layout by value and returns the changed copy, so the caller's own stays as it was and
// calls can be nested. The outermost change is made last and wins.
TiffLayout with(TiffLayout t, const std::function<void(TiffLayout&)>& change)
{
    change(t);
    return t;
}

// Every variant here keeps its samples exactly, so the expected picture can be worked out from the
// layout alone without asking libtiff.
std::vector<Variant> losslessVariants()
{
    std::vector<Variant> v;
    for (uint16_t bits : std::initializer_list<uint16_t>{1, 2, 4, 8, 12, 16})
        v.push_back({"gray, 0 black", layoutOf(BLACK_IS_ZERO, bits, 1)});
    for (uint16_t bits : std::initializer_list<uint16_t>{1, 4, 8, 16})
        v.push_back({"gray, 0 white", layoutOf(WHITE_IS_ZERO, bits, 1)});
    for (uint16_t bits : std::initializer_list<uint16_t>{1, 2, 4, 8})
        v.push_back({"palette", layoutOf(PALETTE, bits, 1)});
    // The remainder brings every entry below 256, which leads expectedPixel into its 8-bit branch.
    // The greens, all multiples of 256, become 0.
    v.push_back({"palette of 8-bit entries", with(layoutOf(PALETTE, 8, 1), [](TiffLayout& t) {
                     for (uint16_t& entry : t.colourMap)
                         entry = static_cast<uint16_t>(entry % 256);
                 })});
    // Five bits do not divide a byte, so samples and whole pixels (15 bits) cross byte borders.
    for (uint16_t bits : std::initializer_list<uint16_t>{5, 8, 16})
        v.push_back({"RGB", layoutOf(RGB, bits, 3)});
    v.push_back({"RGB and an unspecified extra sample", layoutOf(RGB, 8, 4)});
    for (uint16_t kind : {ASSOCIATED, UNASSOCIATED})
        for (uint16_t bits : std::initializer_list<uint16_t>{8, 16}) {
            v.push_back({"RGBA", with(layoutOf(RGB, bits, 4), [kind](TiffLayout& t) { t.extraSample = kind; })});
            v.push_back({"gray and alpha", with(layoutOf(BLACK_IS_ZERO, bits, 2), [kind](TiffLayout& t) {
                             t.extraSample = kind;
                         })});
        }
    // Fails if the inversion is applied to the blended result or to the alpha: the level is turned
    // round first, then laid over white.
    v.push_back({"gray and alpha, 0 white", with(layoutOf(WHITE_IS_ZERO, 8, 2), [](TiffLayout& t) {
                     t.extraSample = UNASSOCIATED;
                 })});
    for (uint16_t bits : std::initializer_list<uint16_t>{8, 16})
        v.push_back({"CMYK", layoutOf(CMYK, bits, 4)});
    v.push_back({"CMYK and alpha", with(layoutOf(CMYK, 8, 5), [](TiffLayout& t) { t.extraSample = UNASSOCIATED; })});

    // Each sample has strips of its own. 29 rows in strips of five make six strips a plane, the
    // last with four rows, and a line can be put together only by reading from every plane.
    auto planar = [](TiffLayout t) {
        t.separatePlanes = true;
        t.rowsPerStrip = 5;
        return t;
    };
    v.push_back({"RGB in planes", planar(layoutOf(RGB, 8, 3))});
    v.push_back({"RGB of 4 bits in planes", planar(layoutOf(RGB, 4, 3))});
    v.push_back({"RGBA of 16 bits in planes", planar(with(layoutOf(RGB, 16, 4), [](TiffLayout& t) {
                     t.extraSample = UNASSOCIATED;
                 }))});
    // The change is made after planar has set five rows, so the 29 stands and each plane is a
    // single strip.
    v.push_back({"CMYK in planes, one strip", with(planar(layoutOf(CMYK, 8, 4)), [](TiffLayout& t) { t.rowsPerStrip = 29; })});

    // TIFF wants tile sides that are multiples of 16. The 37 by 29 picture takes three tiles
    // across and two down; the last column uses 5 of its 16 pixels and the last row 13 of its 16
    // lines.
    auto tiled = [](TiffLayout t) {
        t.tileWidth = 16;
        t.tileHeight = 16;
        return t;
    };
    v.push_back({"RGB in tiles", tiled(layoutOf(RGB, 8, 3))});
    v.push_back({"gray of 1 bit in tiles", tiled(layoutOf(BLACK_IS_ZERO, 1, 1))});
    v.push_back({"palette of 4 bits in tiles", tiled(layoutOf(PALETTE, 4, 1))});
    v.push_back({"RGBA in tiles and planes", tiled(planar(with(layoutOf(RGB, 8, 4), [](TiffLayout& t) {
                     t.extraSample = ASSOCIATED;
                 })))});
    v.push_back({"RGB of 16 bits in LZW tiles", with(tiled(layoutOf(RGB, 16, 3)), [](TiffLayout& t) { t.compression = LZW; })});

    struct Codec {
        const char* what;
        uint16_t compression;
        uint16_t predictor;
    };
    // A predictor of 2 stores each sample as its difference from the same sample of the pixel to
    // the left, which has to be summed up again after decoding, with carries across both bytes at
    // 16 bits.
    const Codec codecs[] = {
        {"LZW", LZW, 0},       {"LZW, differences", LZW, 2}, {"Deflate", DEFLATE, 0},
        {"Deflate, differences", DEFLATE, 2}, {"PackBits", PACKBITS, 0}, {"LZMA", LZMA, 0},
        {"ZSTD", ZSTD, 0},     {"LERC", LERC, 0},
    };
    for (const Codec& codec : codecs)
        for (uint16_t bits : std::initializer_list<uint16_t>{8, 16}) {
            TiffLayout t = layoutOf(RGB, bits, 3);
            t.compression = codec.compression;
            t.predictor = codec.predictor;
            // 29 rows in strips of seven leave one row for the fifth strip.
            t.rowsPerStrip = 7;
            v.push_back({codec.what, t});
        }
    // PixarLog keeps 8-bit samples exactly (16-bit ones it stores as logarithms).
    v.push_back({"PixarLog", with(layoutOf(RGB, 8, 3), [](TiffLayout& t) { t.compression = PIXARLOG; })});
    // The CCITT kinds and JBIG code bitmaps only, so they cannot join the RGB loop above.
    for (uint16_t compression : {CCITT_RLE, CCITT_G3, CCITT_G4, JBIG, PACKBITS, LZW}) {
        TiffLayout t = layoutOf(WHITE_IS_ZERO, 1, 1);
        t.compression = compression;
        v.push_back({"bitmap, fax and others", t});
    }
    // The layout describes samples and not bytes, so the expected picture is that of the plain
    // bitmap even though the bits within each byte are stored the other way round.
    v.push_back({"bitmap, least significant bit first", with(layoutOf(BLACK_IS_ZERO, 1, 1), [](TiffLayout& t) {
                     t.fillOrder = 2;
                 })});
    // At 16 bits the order of the bytes decides the value of a sample, so a missed swap would show
    // the low byte as the colour.
    v.push_back({"RGB of 16 bits, big-endian", with(layoutOf(RGB, 16, 3), [](TiffLayout& t) { t.bigEndian = true; })});
    v.push_back({"gray of 12 bits, big-endian", with(layoutOf(BLACK_IS_ZERO, 12, 1), [](TiffLayout& t) {
                     t.bigEndian = true;
                 })});
    v.push_back({"BigTIFF", with(layoutOf(RGB, 8, 3), [](TiffLayout& t) { t.bigTiff = true; })});
    v.push_back({"BigTIFF, big-endian, tiles", with(tiled(layoutOf(PALETTE, 8, 1)), [](TiffLayout& t) {
                     t.bigTiff = true;
                     t.bigEndian = true;
                 })});
    v.push_back({"a strip a row", with(layoutOf(RGB, 8, 3), [](TiffLayout& t) { t.rowsPerStrip = 1; })});
    v.push_back({"three pages: the first", with(layoutOf(BLACK_IS_ZERO, 8, 1), [](TiffLayout& t) { t.pages = 3; })});
    v.push_back({"text tags beside the pixels", with(layoutOf(RGB, 8, 3), [](TiffLayout& t) {
                     t.asciiTags = {"a description", "a program"};
                 })});
    return v;
}

TEST(TiffFiles, EveryKindDepthCompressionAndLayoutPlacesAsTheQ0OfItsPixels)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    // makeTiff and expectedRgb both work from the same layout, one to write the file and the other
    // to say what it shows, and the two meet only in the comparison of the placed pictures.
    for (const Variant& variant : losslessVariants()) {
        const TiffLayout& t = variant.layout;
        const std::string what = std::string(variant.what) + ", " + std::to_string(t.bitsPerSample) + " bits, " +
                                 std::to_string(t.samplesPerPixel) + " samples, compression " +
                                 std::to_string(t.compression) + ": ";
        if (!tiffCodecBuilt(t.compression))
            continue;  // a build of libtiff without it (dithra.exe's, the page's)
        const Bytes tiff = makeTiff(t);
        // Stops before the comparison if the file could not be written, so that failure is not
        // mistaken for one of the reader.
        ASSERT_FALSE(tiff.empty()) << what;
        expectPlacedAsQ0(what, "PIC.tif", tiff, expectedRgb(t), t.width, t.height);
    }
}

// Wider than the placement takes, the lines are reduced on the way, lines
// of one colour (a fax page's white, a scan's margin) at the cost of one
// pixel: the same picture as the Q0 of the pixels, reduced the long way.
TEST(TiffFiles, WidePicturesWithLinesOfOneColourReduceAsTheQ0OfTheirPixels)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    auto wide = [](TiffLayout t) {
        t.width = 4100;
        t.height = 300;
        // Copied out before t.sample is replaced, as the new function calls the old one and must
        // not call itself.
        const auto pattern = t.sample;
        // Every third line is of its first pixel's colour.
        t.sample = [pattern](uint32_t x, uint32_t y, unsigned s) { return pattern(y % 3 == 0 ? 0 : x, y, s); };
        return t;
    };
    TiffLayout fax = wide(layoutOf(WHITE_IS_ZERO, 1, 1));
    fax.compression = CCITT_G4;
    TiffLayout inks = wide(layoutOf(CMYK, 8, 4));
    inks.compression = LZW;
    // One layout for each way a sample becomes a colour: inverted bits, a palette, plain gray,
    // 16-bit RGB and inks. Each has both mixed lines and lines of one colour.
    for (const TiffLayout& t : {fax, wide(layoutOf(PALETTE, 4, 1)), wide(layoutOf(BLACK_IS_ZERO, 8, 1)),
                                wide(layoutOf(RGB, 16, 3)), inks}) {
        expectPlacedAsQ0("photometric " + std::to_string(t.photometric) + ", " + std::to_string(t.bitsPerSample) +
                             " bits: ",
                         "PIC.tif", makeTiff(t), expectedRgb(t), t.width, t.height);
    }
}

// The stored picture turned upright as EXIF's tag of the same value says.
Bytes uprightOf(const Bytes& rgb, uint32_t width, uint32_t height, uint16_t tag, uint32_t& uprightWidth,
                uint32_t& uprightHeight)
{
    // Tags 5 to 8 exchange the sides. The number of pixels stays the same, so out can have the
    // size of rgb either way.
    const bool swapped = tag >= 5;
    uprightWidth = swapped ? height : width;
    uprightHeight = swapped ? width : height;
    Bytes out(rgb.size());
    // Goes through the upright picture and looks up where each pixel is stored, so every place in
    // out is written exactly once.
    for (uint32_t Y = 0; Y < uprightHeight; ++Y)
        for (uint32_t X = 0; X < uprightWidth; ++X) {
            uint32_t x = X;
            uint32_t y = Y;
            switch (tag) {
            case 2: x = width - 1 - X; break;
            case 3: x = width - 1 - X; y = height - 1 - Y; break;
            case 4: y = height - 1 - Y; break;
            case 5: x = Y; y = X; break;
            // With a stored picture of 23 by 29 the upright one is 29 by 23, and its top left
            // pixel (0, 0) comes from x = 0, y = 28, the stored bottom left corner.
            case 6: x = Y; y = height - 1 - X; break;
            case 7: x = width - 1 - Y; y = height - 1 - X; break;
            case 8: x = width - 1 - Y; y = X; break;
            default: break;
            }
            std::copy_n(rgb.begin() + static_cast<ptrdiff_t>(3 * (size_t{y} * width + x)), 3,
                        out.begin() + static_cast<ptrdiff_t>(3 * (size_t{Y} * uprightWidth + X)));
        }
    return out;
}

// With -o the pixels are placed one for one, so a tagged file gives the
// very PCX of the upright Q0 picture; resampled, the tag is a turn that
// composes with the user's (nearest sampling is not mirror-symmetric, so
// that is compared file against file).
TEST(TiffFiles, OrientationTagTurnsThePictureAsExifsDoes)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    for (bool rgbaInterface : {false, true}) {
        // CIE L*a*b* goes through the library's RGBA interface, whose own
        // turning must be left out as the reader's is.
        TiffLayout stored = layoutOf(rgbaInterface ? CIELAB : RGB, 8, 3);
        // The sides stay different, 23 by 29, so a turn that forgot to exchange them could not
        // pass.
        stored.width = 23;
        uint32_t width = 0;
        uint32_t height = 0;
        // The library's reference is made from the file without the changed tag, so it holds the
        // pixels in stored order, as expectedRgb does, and uprightOf can turn both alike.
        const Bytes rgb = rgbaInterface ? decodeTiffReference(makeTiff(stored), width, height) : expectedRgb(stored);
        ASSERT_FALSE(rgb.empty());
        // The pixels are the same for every tag; only the tag's value differs between the files.
        auto tagged = [&](uint16_t tag) {
            TiffLayout t = stored;
            t.orientation = tag;
            return makeTiff(t);
        };
        const std::string kind = rgbaInterface ? " through RGBA" : "";
        for (uint16_t tag = 1; tag <= 8; ++tag) {
            uint32_t uprightWidth = 0;
            uint32_t uprightHeight = 0;
            const Bytes upright = uprightOf(rgb, stored.width, stored.height, tag, uprightWidth, uprightHeight);
            // The second set adds a turn of the user's own, which must be applied on top of the
            // tag's turn. A failure prints the number of options, 1 or 2, to tell the sets apart.
            for (const std::vector<std::string>& options : {std::vector<std::string>{"-o"}, {"-o", "-l"}}) {
                const Outcome reference = convert(q0Files(upright, uprightWidth, uprightHeight), "REF.Q0", options);
                const Outcome ours = convert({{"PIC.tif", tagged(tag)}}, "PIC.tif", options);
                ASSERT_EQ(ours.exitCode, 0) << ours.console;
                EXPECT_TRUE(ours.pcx == reference.pcx) << "tag " << tag << kind << " with " << options.size();
            }
        }
        auto pcxOf = [](const Bytes& tiff, const std::vector<std::string>& options) {
            return convert({{"PIC.tif", tiff}}, "PIC.tif", options).pcx;
        };
        // Tag 6 turns the picture as -r does and tag 8 as -l does, so tag 6 together with -l must
        // cancel out and leave the untagged picture.
        EXPECT_TRUE(pcxOf(tagged(6), {}) == pcxOf(tagged(1), {"-r"})) << kind;
        EXPECT_TRUE(pcxOf(tagged(6), {"-l", "-q"}) == pcxOf(tagged(1), {"-q"})) << kind;
        EXPECT_TRUE(pcxOf(tagged(8), {"-s"}) == pcxOf(tagged(1), {"-l", "-s"})) << kind;
        // Two failed conversions would both give an empty PCX and compare as equal, so one of them
        // is checked for having any content.
        EXPECT_FALSE(pcxOf(tagged(1), {}).empty());
    }
}

// Lossy and library-converted kinds: the library's own pixels.
TEST(TiffFiles, JpegAndOtherConvertedKindsPlaceAsTheLibrarysPixels)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    std::vector<Variant> variants;
    // libtiff takes JPEG strips only in whole rows of coding blocks, 16 lines when the colour is
    // halved in height. 45 by 38 does not fill its last blocks, and the last strip has 6 rows.
    auto jpeg = [](TiffLayout t) {
        t.compression = JPEG;
        t.rowsPerStrip = 16;
        t.width = 45;
        t.height = 38;
        return t;
    };
    variants.push_back({"JPEG, YCbCr", jpeg(layoutOf(YCBCR, 8, 3))});
    variants.push_back({"JPEG, RGB", jpeg(layoutOf(RGB, 8, 3))});
    variants.push_back({"JPEG, gray", jpeg(layoutOf(BLACK_IS_ZERO, 8, 1))});
    variants.push_back({"JPEG, YCbCr tiles", with(jpeg(layoutOf(YCBCR, 8, 3)), [](TiffLayout& t) {
                            t.tileWidth = 16;
                            t.tileHeight = 16;
                        })});
    variants.push_back({"CIE L*a*b*", layoutOf(CIELAB, 8, 3)});
    // libtiff 4.5's RGBA interface reads an uncompressed tile only when
    // its size is a multiple of 1 KiB (32 x 32 x 3 bytes is).
    variants.push_back({"CIE L*a*b* in tiles", with(layoutOf(CIELAB, 8, 3), [](TiffLayout& t) {
                            t.tileWidth = 32;
                            t.tileHeight = 32;
                        })});
    variants.push_back({"YCbCr, not subsampled, LZW", with(layoutOf(YCBCR, 8, 3), [](TiffLayout& t) {
                            t.compression = LZW;
                            t.rowsPerStrip = 4;
                        })});
    for (const Variant& variant : variants) {
        const Bytes tiff = makeTiff(variant.layout);
        ASSERT_FALSE(tiff.empty()) << variant.what;
        uint32_t width = 0;
        uint32_t height = 0;
        // The width and height come back from the decoder and are used for the comparison, and an
        // empty result stops the test, since there would be no reference.
        const Bytes rgb = decodeTiffReference(tiff, width, height);
        ASSERT_FALSE(rgb.empty()) << variant.what;
        expectPlacedAsQ0(variant.what, "PIC.tif", tiff, rgb, width, height);
    }
}

TEST(TiffFiles, PipesGiveThePictureOfTheFile)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    // libtiff seeks to directories and data, which a pipe cannot do. The three files cover strips,
    // big-endian tiles, and a second page behind the first.
    TiffLayout strips = layoutOf(RGB, 8, 3);
    strips.compression = LZW;
    strips.rowsPerStrip = 3;
    TiffLayout tiles = layoutOf(PALETTE, 4, 1);
    tiles.tileWidth = 16;
    tiles.tileHeight = 16;
    tiles.bigEndian = true;
    TiffLayout pages = layoutOf(WHITE_IS_ZERO, 1, 1);
    pages.compression = CCITT_G4;
    pages.pages = 2;
    for (const TiffLayout& t : {strips, tiles, pages})
        expectSameThroughPipes("compression " + std::to_string(t.compression), "PIC.tif", makeTiff(t));
}

TEST(TiffFiles, EmbeddedProfileIsHandedOver)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    // Thirteen bytes that are no complete profile will do: the test compares what is handed over
    // byte for byte and converts no colours with it.
    const Bytes profile = {0, 0, 2, 0x30, 'l', 'c', 'm', 's', 1, 2, 3, 4, 5};
    for (bool withProfile : {false, true}) {
        TiffLayout t = layoutOf(CMYK, 8, 4);
        if (withProfile)
            t.iccProfile = profile;
        // Opens the picture directly and not through convert, because the profile is seen in the
        // opened source and not in a PCX. Without the tag the field must be empty.
        MemoryPlatform platform;
        platform.files["PIC.tif"] = makeTiff(t);
        InputFile file;
        SourceInfo source;
        PictureSource picture;
        ASSERT_TRUE(openPicture(platform, "PIC.tif", file, source, picture).ok());
        EXPECT_EQ(picture.stored.iccProfile, withProfile ? profile : Bytes{});
    }
}

// A TIFF file written by hand: the header, one directory of the given
// entries right behind it, then the pixels of one strip.
struct Entry {
    uint16_t tag;
    uint16_t type;   // 3 SHORT, 4 LONG; 0: the entry left out
    // For tag 273, the strip's offset, 0 means that handMadeTiff fills in the real place of the
    // pixels.
    uint32_t value;
};

constexpr uint16_t SHORT = 3;
constexpr uint16_t LONG = 4;

// A 16 x 8 gray picture of 8 bits, uncompressed, its directory first; the
// strip's offset and size are filled in unless given.
Bytes handMadeTiff(std::vector<Entry> entries, const Bytes& pixels)
{
    // The nine entries a plain gray picture needs. Every entry has a single value, which fits into
    // the entry itself, so no data stands between the directory and the pixels.
    std::vector<Entry> all = {{256, SHORT, 16}, {257, SHORT, 8}, {258, SHORT, 8}, {259, SHORT, 1},
                              {262, SHORT, 1},  {273, LONG, 0},  {277, SHORT, 1}, {278, SHORT, 8},
                              {279, LONG, static_cast<uint32_t>(pixels.size())}};
    for (const Entry& e : entries) {
        // An entry given by the caller replaces the one of the same tag, or is added if there is
        // none. A type of 0 removes a tag, but only one of the nine above; for any other tag it
        // would be added as it stands.
        auto same = std::find_if(all.begin(), all.end(), [&](const Entry& a) { return a.tag == e.tag; });
        if (same == all.end())
            all.push_back(e);
        else if (e.type == 0)
            all.erase(same);
        else
            *same = e;
    }
    // TIFF wants the entries of a directory in rising order of their tags, and the added ones
    // stand at the end until now.
    std::sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Header, entry count, 12 bytes an entry and the offset of the next directory: with nine
    // entries the pixels begin at 8 + 2 + 108 + 4 = 122. This can be worked out only once the list
    // is final.
    const uint32_t pixelsAt = 8 + 2 + 12 * static_cast<uint32_t>(all.size()) + 4;
    Bytes file = {'I', 'I', 42, 0};
    appendLittle(file, 8, 4);
    appendLittle(file, static_cast<uint32_t>(all.size()), 2);
    for (const Entry& e : all) {
        appendLittle(file, e.tag, 2);
        appendLittle(file, e.type, 2);
        appendLittle(file, 1, 4);
        // An offset the caller gives, such as 5000, is written as it is, so a strip can be made to
        // point outside the file.
        const uint32_t value = e.tag == 273 && e.value == 0 ? pixelsAt : e.value;
        // A SHORT takes the first two of the four value bytes in a little-endian file, and the
        // other two are filled with zeros. A value above 65535 has to be given as LONG.
        if (e.type == SHORT) {
            appendLittle(file, value, 2);
            appendLittle(file, 0, 2);
        } else {
            appendLittle(file, value, 4);
        }
    }
    // A next directory at 0 says that this one is the last.
    appendLittle(file, 0, 4);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

Bytes handMadePixels()
{
    // 128 pixels that all differ, since 37 is odd and the values repeat only after 256.
    Bytes pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 37);
    return pixels;
}

TEST(TiffFiles, EveryCutIsRefusedAndACutInThePixelsIsAnAbnormalEnd)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    const std::vector<std::string> either = {" error: Abnormal end of ", " error: Can't decode TIFF "};
    const Bytes byHand = handMadeTiff({}, handMadePixels());
    ASSERT_EQ(convert({{"PIC.tif", byHand}}, "PIC.tif", {}).exitCode, 0);
    // With the nine entries this is 122 in a file of 250 bytes.
    const size_t pixelsAt = byHand.size() - handMadePixels().size();
    for (size_t size = 0; size < byHand.size(); ++size) {
        const Bytes cut(byHand.begin(), byHand.begin() + static_cast<ptrdiff_t>(size));
        const Outcome outcome = convert({{"PIC.tif", cut}}, "PIC.tif", {});
        // From here on the directory is whole and only pixels are missing, so the message must be
        // the abnormal end. A cut inside the directory may give either message, and below four
        // bytes, where the signature itself is incomplete, nothing is checked.
        if (size >= pixelsAt) {
            EXPECT_TRUE(isRefusal(outcome, {" error: Abnormal end of "}, "PIC.tif")) << size << outcome.console;
        } else if (size >= 4) {
            EXPECT_TRUE(isRefusal(outcome, either, "PIC.tif")) << size << outcome.console;
        }
    }
    // libtiff's own files hold their directory behind the pixels; tiles and
    // a codec's data cut anywhere are refused all the same.
    TiffLayout tiles = layoutOf(RGB, 8, 3);
    tiles.tileWidth = 16;
    tiles.tileHeight = 16;
    tiles.compression = DEFLATE;
    TiffLayout fax = layoutOf(WHITE_IS_ZERO, 1, 1);
    fax.compression = CCITT_G4;
    for (const TiffLayout& t : {tiles, fax}) {
        const Bytes tiff = makeTiff(t);
        ASSERT_EQ(convert({{"PIC.tif", tiff}}, "PIC.tif", {}).exitCode, 0);
        // Starts at four bytes for the same reason as above: a shorter piece does not hold the
        // whole signature.
        for (size_t size = 4; size < tiff.size(); ++size) {
            const Bytes cut(tiff.begin(), tiff.begin() + static_cast<ptrdiff_t>(size));
            // From a pipe the file is held whole before it is decoded, a different way through the
            // reader, so each cut has to be refused on both.
            for (bool piped : {false, true}) {
                const Outcome outcome = piped ? convertPiped({{"PIC.tif", cut}}, "PIC.tif", {}, 200)
                                              : convert({{"PIC.tif", cut}}, "PIC.tif", {});
                ASSERT_TRUE(isRefusal(outcome, either, "PIC.tif"))
                    << size << " of " << tiff.size() << (piped ? " piped: " : ": ") << outcome.console;
            }
        }
    }
}

// Damage anywhere in the data refuses the file, whatever the placement
// takes of its lines; what stands beside the pixels does not.
TEST(TiffFiles, DamagedDataIsRefusedAndForeignTagsAreNot)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    const std::string cantDecode = " error: Can't decode TIFF ";
    const Bytes pixels = handMadePixels();
    struct Case {
        const char* what;
        Bytes file;
        std::string message;   // empty: converts as the plain file does
    };
    // The strip needs 16 x 8 = 128 bytes, so a claimed size of 300 does no harm as long as those
    // are there, while an offset of 5000 leaves none of them. The last width, 1,048,576, does not
    // fit a SHORT and is given as LONG.
    std::vector<Case> cases = {
        {"a private tag", handMadeTiff({{65000, LONG, 7}}, pixels), ""},
        // The size of an uncompressed strip follows from the picture's.
        {"no StripByteCounts", handMadeTiff({{279, 0, 0}}, pixels), ""},
        {"a strip size beyond the file", handMadeTiff({{279, LONG, 300}}, pixels), ""},
        {"a strip beyond the file", handMadeTiff({{273, LONG, 5000}}, pixels), " error: Abnormal end of "},
        {"floating-point samples", handMadeTiff({{339, SHORT, 3}}, pixels), cantDecode},
        {"a transparency mask", handMadeTiff({{262, SHORT, 4}}, pixels), cantDecode},
        {"a compression no library decodes", handMadeTiff({{259, SHORT, 12345}}, pixels), cantDecode},
        {"no width", handMadeTiff({{256, SHORT, 0}}, pixels), cantDecode},
        {"a width beyond any reader", handMadeTiff({{256, LONG, 1u << 20}}, pixels), " error: Bad picture size "},
    };
    // A codec's data damaged at its middle.
    auto damaged = [](TiffLayout t, uint16_t compression, size_t step) {
        // Flips bits in every step-th byte, so each byte touched does change: with a step of 13
        // these are bytes 21, 34, 47 and so on. It stops at the middle of the file to keep clear
        // of the directory at the end, as damage there would test something else.
        t.compression = compression;
        Bytes file = makeTiff(t);
        // libtiff's own files: the pixels behind the 8-byte header.
        for (size_t i = 8 + step; i < file.size() / 2; i += step)
            file[i] = static_cast<uint8_t>(file[i] ^ 0x5A);
        return file;
    };
    TiffLayout rgb = layoutOf(RGB, 8, 3);
    // All 29 rows in one strip, so the damage falls into a single run of coded data.
    rgb.rowsPerStrip = 29;
    TiffLayout fax = layoutOf(WHITE_IS_ZERO, 1, 1);
    fax.rowsPerStrip = 29;
    cases.push_back({"Deflate", damaged(rgb, DEFLATE, 97), cantDecode});
    cases.push_back({"LZW", damaged(rgb, LZW, 13), cantDecode});
    // The strip has 32 rows and not 29, because a JPEG strip must be a whole number of coding
    // blocks high.
    cases.push_back({"JPEG", damaged(with(rgb, [](TiffLayout& t) { t.rowsPerStrip = 32; }), JPEG, 7), cantDecode});
    cases.push_back({"CCITT G4", damaged(fax, CCITT_G4, 5), cantDecode});
    cases.push_back({"CCITT G3", damaged(fax, CCITT_G3, 5), cantDecode});

    // The reference for the cases with an empty message: whatever stands beside the pixels, they
    // must give this very PCX.
    const Outcome plain = convert({{"PIC.tif", handMadeTiff({}, pixels)}}, "PIC.tif", {});
    ASSERT_EQ(plain.exitCode, 0);
    for (const Case& c : cases) {
        // The options change which lines and pixels the placement takes, and the refusal must not
        // depend on that. The PCX is compared only without options, since plain was made without
        // them.
        for (const auto& options : OPTION_SETS) {
            Outcome outcome = convert({{"PIC.tif", c.file}}, "PIC.tif", options);
            if (c.message.empty()) {
                EXPECT_EQ(outcome.exitCode, 0) << c.what << outcome.console;
                if (options.empty()) {
                    EXPECT_TRUE(outcome.pcx == plain.pcx) << c.what;
                }
                continue;
            }
            EXPECT_TRUE(isRefusal(outcome, {c.message}, "PIC.tif")) << c.what << ": " << outcome.console;
        }
    }
}

// libtiff seeks and reads where it likes, and the reader finds a file's
// size by seeking: whichever operation fails, outright or moving half of
// what was asked, the run gives the clean picture (a short read is read
// on) or a refusal, with nothing written.
TEST(TiffFiles, EveryFailingFileOperationEndsInTheCleanPictureOrARefusal)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    TiffLayout strips = layoutOf(RGB, 8, 3);
    strips.compression = LZW;
    strips.rowsPerStrip = 4;
    // The strip claims 300 bytes where 128 are left, which brings the size of the file into play
    // and with it the seeks that find it.
    const Bytes sizeSearched = handMadeTiff({{279, LONG, 300}}, handMadePixels());
    // A failed first read leaves no bytes to know the format by.
    const std::vector<std::string> refusals = {" error: Can't open ", " error: Unknown picture format ",
                                               " error: Abnormal end of ", " error: Can't decode TIFF ",
                                               " error: Can't write "};
    for (const Bytes& tiff : {makeTiff(strips), sizeSearched}) {
        for (bool piped : {false, true}) {
            // A run without failures gives both the picture to compare with and, in its list of
            // operations, the number of places where a failure can be set.
            MemoryPlatform clean;
            clean.files["PIC.tif"] = tiff;
            if (piped)
                clean.inputsArePipes = true;
            ASSERT_EQ(runWith(clean, {"PIC.tif", "OUT.pcx"}).exitCode, 0);
            const Bytes picture = clean.files.at("OUT.pcx");
            for (bool shortTransfer : {false, true}) {
                // Up to the failure each run does the same operations as the clean one, so this
                // index reaches every operation once.
                for (long at = 0; at < static_cast<long>(clean.operations.size()); ++at) {
                    MemoryPlatform platform;
                    platform.files["PIC.tif"] = tiff;
                    if (piped)
                        platform.inputsArePipes = true;
                    platform.failAtOperation = at;
                    platform.shortTransfer = shortTransfer;
                    RunResult run = runWith(platform, {"PIC.tif", "OUT.pcx"});
                    const auto out = platform.files.find("OUT.pcx");
                    // A run that reports success must have written the whole clean picture; one
                    // with a few wrong lines would be worse than a refusal.
                    if (run.exitCode == 0) {
                        ASSERT_NE(out, platform.files.end());
                        EXPECT_TRUE(out->second == picture) << "operation " << at;
                        continue;
                    }
                    // After a failure no output may be left behind, not even a partly written one.
                    EXPECT_EQ(out, platform.files.end()) << "operation " << at;
                    // Any of the messages will do, as the one given depends on which operation
                    // failed, but the run must not end without one.
                    const bool known = std::any_of(refusals.begin(), refusals.end(), [&](const std::string& m) {
                        return run.console.find("\a" + m) != std::string::npos;
                    });
                    EXPECT_TRUE(known) << "operation " << at << (shortTransfer ? " short: " : ": ") << run.console;
                }
            }
        }
    }
}

TEST(TiffFiles, WhatMustBeHeldIsBoundedByTheMemory)
{
    if (!TIFF_FORMAT.built)
        GTEST_SKIP() << "built without libtiff";
    // One tile of 512 x 512 RGB: a row of tiles is 768 KiB.
    TiffLayout tiled = layoutOf(RGB, 8, 3);
    tiled.width = 512;
    tiled.height = 512;
    tiled.tileWidth = 512;
    tiled.tileHeight = 512;
    tiled.compression = DEFLATE;
    const Bytes tiff = makeTiff(tiled);
    // 512 KiB is less than the 768 KiB of one row of tiles, and the message rounds the need up to
    // 1 MiB. With 1 MiB free, below, the same file converts.
    const Outcome scarce = convert({{"PIC.tif", tiff}}, "PIC.tif", {}, 512u << 10);
    EXPECT_EQ(scarce.exitCode, 1);
    EXPECT_NE(scarce.console.find("\a error: Not enough memory for PIC.tif (1 MiB)\r\n"), std::string::npos)
        << scarce.console;
    EXPECT_EQ(convert({{"PIC.tif", tiff}}, "PIC.tif", {}, 1u << 20).exitCode, 0);
    // Strips of a few rows need a few rows.
    TiffLayout strips = tiled;
    // A tile size of 0 goes back to strips. Eight rows of 512 RGB pixels are 12 KiB, so the memory
    // that was too little for the tile is now plenty.
    strips.tileWidth = 0;
    strips.tileHeight = 0;
    strips.rowsPerStrip = 8;
    EXPECT_EQ(convert({{"PIC.tif", makeTiff(strips)}}, "PIC.tif", {}, 512u << 10).exitCode, 0);
    // A pipe's file is held whole.
    const Outcome piped = [&] {
        MemoryPlatform platform;
        // Uncompressed, the file is more than 768 KiB, above the 600 KiB free, although its strips
        // alone would fit easily. The refusal therefore comes from holding the file.
        platform.files["PIC.tif"] = makeTiff(with(strips, [](TiffLayout& t) { t.compression = NONE; }));
        platform.inputsArePipes = true;
        platform.freeBytes = 600u << 10;
        RunResult run = runWith(platform, {"PIC.tif", "OUT.pcx"});
        return Outcome{run.exitCode, run.console, {}};
    }();
    EXPECT_EQ(piped.exitCode, 1);
    // The number of mebibytes is left out of the check, and only the file's name and the kind of
    // refusal are fixed.
    EXPECT_NE(piped.console.find("\a error: Not enough memory for PIC.tif ("), std::string::npos) << piped.console;
}

} // namespace

} // namespace dithra::test
