// Writes the seed corpus of the fuzz targets into a folder (the
// repository keeps its output in fuzz/corpus): small valid pictures of
// every bit depth and size class, with and without the 128-byte prefix,
// and one input for each way a file or a command line is refused.
//
//   fuzz_make_corpus fuzz/corpus
#include "support/bmp_variants.h"
#include "support/encoded_pictures.h"
#include "support/fixtures.h"
#include "support/small_formats.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using dithra::test::BmpLayout;
using dithra::test::BmpPicture;
using dithra::test::BmpVariant;
using dithra::test::JpegLayout;
using dithra::test::PngLayout;
using dithra::test::Bytes;
using dithra::test::Rgb;
using dithra::test::makeBmp;
using dithra::test::makeQ0;

// Selector bytes of the BMP and Q0 targets (see fuzz/targets.h).
constexpr uint8_t DEFAULT = 0;
constexpr uint8_t QUALITY = 1;
constexpr uint8_t ORIGINAL = 3;
constexpr uint8_t LEFT = 4;
constexpr uint8_t BANDED = 8;
constexpr uint8_t TALL_FRAME = 9;
constexpr uint8_t SMALLEST_FRAME = 10;
constexpr uint8_t ORIGINAL_LEFT_TALL = 13;
constexpr uint8_t PREVIEW = 14;
// The base selectors above are at most 14 and fit in the low four bits. The two ADD_ values lie
// above those bits, so they can be joined to a base by OR without changing it: LEFT | ADD_QUALITY
// is 0x14, QUALITY | ADD_RIGHT is 0x41.
constexpr uint8_t ADD_QUALITY = 0x10;
constexpr uint8_t ADD_RIGHT = 0x40;

// Replaces a file left by an earlier run. The folder must exist already, since a stream creates
// the file but not the folders above it; main makes them first. Binary mode keeps a 0x0A byte from
// becoming two bytes on Windows.
void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Puts the selector in front of a finished file. Callers patch or cut the file before this step,
// so the offsets they use are those of the picture format itself, not shifted by one.
Bytes withSelector(uint8_t selector, const Bytes& file)
{
    // Sized once: growing a one-byte vector trips g++ 12's -Warray-bounds
    // at -O3, a false alarm.
    Bytes input(file.size() + 1);
    input[0] = selector;
    std::copy(file.begin(), file.end(), input.begin() + 1);
    return input;
}

// Writes the value least significant byte first, as BMP fields are stored: 0x00010008 becomes 08
// 00 01 00. The four bytes must already exist, for nothing here grows the vector.
void put32(Bytes& bmp, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bmp[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The remainder keeps the result below levels, so it is a usable index at the matching depth. With
// levels 16, the point (34, 13) gives (102 + 65) / 2 = 83, and 83 % 16 = 3. More than 256 levels
// would not fit the byte returned.
uint8_t pattern(int x, int y, int levels)
{
    return static_cast<uint8_t>(((x * 3 + y * 5) / 2) % levels);
}

// Describes a test picture; makeBmp turns the layout into bytes. A negative height asks for
// top-down lines.
BmpLayout picture(int bits, int32_t width, int32_t height)
{
    BmpLayout layout;
    layout.bits = static_cast<uint16_t>(bits);
    layout.width = width;
    layout.height = height;
    // At 24 bits the pattern fills a byte, so it takes 256 levels there and not 1 << 24. At the
    // other depths the levels equal the palette size: 2, 16 or 256.
    int levels = bits == 24 ? 256 : 1 << bits;
    // The lambda copies levels because it is called after this function has returned.
    layout.pixel = [levels](int x, int y) { return pattern(x * 17, y * 13, levels); };
    return layout;
}

// The layouts today's tools write: every header size, RLE, bit fields,
// alpha, top-down lines, a short palette, a source wider than 2,048.
void writeBmpVariants(const std::filesystem::path& dir)
{
    BmpPicture indexed;
    indexed.width = 14;
    indexed.height = 11;
    for (int i = 0; i < 256; ++i)
        indexed.palette.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
    // Dividing x by 3 repeats an index over three pixels, which gives the run-length seeds real
    // runs. Sixteen levels keep the index within 4 bits and within the 16-entry palette of the
    // short-palette seed.
    indexed.index = [](int x, int y) { return pattern(x / 3, y, 16); };
    // The pictures build on one another: colour keeps the size, palette and index of indexed and
    // adds an rgb function, and translucent adds alpha to that. A change to indexed made after
    // this copy would not reach the other two.
    BmpPicture colour = indexed;
    colour.rgb = [](int x, int y) { return Rgb{pattern(x, y, 256), pattern(y * 9, x, 256), pattern(x * y, 1, 256)}; };
    BmpPicture translucent = colour;
    translucent.alpha = [](int x, int y) { return pattern(x * 40, y, 256); };
    // The masks stand in the order red, green, blue, alpha, the order in which the variants below
    // pass them on.
    const uint32_t argb[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    struct Seed {
        const char* name;
        // A reference, so the pictures must outlive the table; they are locals declared before it.
        const BmpPicture& picture;
        BmpVariant variant;
        uint8_t selector;
    };
    // A variant starts with the header size, the bits per pixel and the BMP compression code: 0
    // plain, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha. In the overlap row the masks
    // 0xFC00 and 0x07E0 share the bit 0x0400, while 0xF800 in the valid 565 row stops just above
    // it.
    const Seed seeds[] = {
        {"valid-os2-core-header", indexed, {12, 8, 0}, DEFAULT},
        {"valid-v4-header-24bit", colour, {108, 24, 0}, QUALITY},
        {"valid-v5-header-8bit", indexed, {124, 8, 0}, LEFT},
        {"valid-rle8", indexed, {40, 8, 1}, DEFAULT},
        {"valid-rle4", indexed, {40, 4, 2}, QUALITY | ADD_RIGHT},
        {"valid-rle8-v5-short-palette", indexed, {124, 8, 1, false, 16}, DEFAULT},
        {"valid-16bit-555", colour, {40, 16, 0}, DEFAULT},
        {"valid-16bit-565-masks", colour, {40, 16, 3, false, 0, {0xF800, 0x07E0, 0x001F, 0}}, ORIGINAL},
        {"valid-32bit-alpha-zero", colour, {40, 32, 0}, DEFAULT},
        {"valid-32bit-alpha", translucent, {40, 32, 0}, LEFT},
        {"valid-32bit-v5-alpha-masks", translucent, {124, 32, 3, false, 0, {argb[0], argb[1], argb[2], argb[3]}}, QUALITY},
        {"valid-32bit-alpha-bit-fields", translucent, {40, 32, 6, false, 0, {argb[0], argb[1], argb[2], argb[3]}}, DEFAULT},
        {"valid-top-down-24bit", colour, {40, 24, 0, true}, DEFAULT},
        {"valid-top-down-v5-1bit", indexed, {124, 1, 0, true}, ORIGINAL_LEFT_TALL},
        {"error-masks-overlap", colour, {40, 16, 3, false, 0, {0xFC00, 0x07E0, 0x001F, 0}}, DEFAULT},
        {"error-palette-too-short", indexed, {124, 8, 0, false, 4}, DEFAULT},
    };
    for (const Seed& seed : seeds)
        writeFile(dir / seed.name, withSelector(seed.selector, makeBmpVariant(seed.picture, seed.variant)));
    Bytes rle = makeBmpVariant(indexed, BmpVariant{40, 8, 1});
    // Taking bytes from the end leaves the headers and the palette whole, so the damage lies in
    // the compressed lines alone.
    writeFile(dir / "error-rle8-cut", withSelector(DEFAULT, Bytes(rle.begin(), rle.end() - 9)));
    Bytes leaving = rle;
    // The index adds up the file header (14), the info header (40) and 256 palette entries of 4
    // bytes (1024), which lands on the first byte of the RLE data. That byte is a run's length,
    // and 200 is far beyond the width of 14.
    leaving[14 + 40 + 1024] = 200;   // the first run leaves the picture
    writeFile(dir / "error-rle8-run-leaves", withSelector(DEFAULT, leaving));
    writeFile(dir / "valid-width-2100-reduced", withSelector(DEFAULT, makeBmp(picture(8, 2100, 30))));
}

void writeBmpCorpus(const std::filesystem::path& dir)
{
    // The same five seeds are written at four depths, so a fault tied to one depth can be reached
    // from a small input. The depth is part of the name, which keeps the files apart.
    for (int bits : {1, 4, 8, 24}) {
        std::string depth = std::to_string(bits);
        writeFile(dir / ("valid-" + depth + "bit-8x8-smallest-frame"), withSelector(SMALLEST_FRAME, makeBmp(picture(bits, 8, 8))));
        writeFile(dir / ("valid-" + depth + "bit-8x8-original"), withSelector(ORIGINAL, makeBmp(picture(bits, 8, 8))));
        writeFile(dir / ("valid-" + depth + "bit-13x11-enlarged"), withSelector(DEFAULT, makeBmp(picture(bits, 13, 11))));
        BmpLayout prefixed = picture(bits, 12, 10);
        prefixed.prefix = true;
        writeFile(dir / ("valid-" + depth + "bit-prefix"), withSelector(DEFAULT, makeBmp(prefixed)));
        writeFile(dir / ("valid-" + depth + "bit-left-quality"), withSelector(LEFT | ADD_QUALITY, makeBmp(picture(bits, 9, 14))));
    }
    // Size classes: shrunk along the lines, shrunk across them, both, and
    // stretched into the largest frame.
    writeFile(dir / "valid-1bit-700x40-shrink-along", withSelector(QUALITY, makeBmp(picture(1, 700, 40))));
    writeFile(dir / "valid-8bit-6x300-shrink-across", withSelector(QUALITY | ADD_RIGHT, makeBmp(picture(8, 6, 300))));
    writeFile(dir / "valid-4bit-100x60-banded", withSelector(BANDED, makeBmp(picture(4, 100, 60))));
    writeFile(dir / "valid-24bit-32x24-tall-frame", withSelector(TALL_FRAME, makeBmp(picture(24, 32, 24))));
    writeFile(dir / "valid-1bit-200x100-original-left", withSelector(ORIGINAL_LEFT_TALL, makeBmp(picture(1, 200, 100))));
    writeFile(dir / "valid-8bit-preview", withSelector(PREVIEW, makeBmp(picture(8, 16, 16))));

    // A picture whose header counts fewer colours than its depth allows.
    BmpLayout fewColours = picture(8, 10, 10);
    fewColours.palette.assign(16, Rgb{200, 100, 50});
    Bytes usedSixteen = makeBmp(fewColours);
    // Offset 46 is the colours-used field: 14 bytes of file header and 32 into the info header. A
    // zero there would stand for the full 256.
    put32(usedSixteen, 46, 16);
    writeFile(dir / "valid-8bit-colours-used-16", withSelector(DEFAULT, usedSixteen));

    // Refusals, in the order the reader judges a file.
    writeFile(dir / "error-empty", Bytes{DEFAULT});
    writeFile(dir / "error-one-byte", Bytes{DEFAULT, 'B'});
    writeFile(dir / "error-signature-only", Bytes{DEFAULT, 'B', 'M'});
    Bytes notBmp(200, 0);
    // The pattern has no BM signature at the start (bytes 0 and 37) nor behind a 128-byte prefix
    // (byte 128 is 128, not 'B'). At 200 bytes the input is also long enough for both places to be
    // looked at.
    for (size_t i = 0; i < notBmp.size(); ++i)
        notBmp[i] = static_cast<uint8_t>(i * 37);
    writeFile(dir / "error-not-bmp", withSelector(DEFAULT, notBmp));
    for (uint32_t infoSize : {12u, 108u, 124u}) {
        BmpLayout layout = picture(8, 8, 8);
        layout.infoSize = infoSize;
        writeFile(dir / ("error-info-header-" + std::to_string(infoSize)), withSelector(DEFAULT, makeBmp(layout)));
    }
    for (int32_t compression : {1, 2, 3}) {
        // In the BMP format, code 3 describes 16-bit and 32-bit pixels and code 2 describes 4-bit
        // ones, so these two contradict the depths of 24 and 8 they are paired with here.
        BmpLayout layout = picture(compression == 3 ? 24 : 8, 8, 8);
        layout.compression = compression;
        writeFile(dir / ("error-compression-" + std::to_string(compression)), withSelector(DEFAULT, makeBmp(layout)));
    }
    // Patches the low byte of the depth field and leaves the pixels as they were laid out for 24
    // bits. Eight lines of 24 bytes make 192 bytes: enough for the 128 that 16 bits need, too few
    // for the 256 of 32 bits. Hence 16 is named valid.
    for (int bits : {0, 2, 16, 32}) {
        Bytes bmp = makeBmp(picture(24, 8, 8));
        bmp[28] = static_cast<uint8_t>(bits);
        writeFile(dir / ((bits == 16 ? "valid-depth-" : "error-depth-") + std::to_string(bits)), withSelector(DEFAULT, bmp));
    }
    // One good file is cut at three places. Byte 30 lies inside the 54 bytes of headers, 54 + 500
    // inside the 1,024-byte palette, and the last cut takes 10 of the 64 pixel bytes.
    Bytes whole = makeBmp(picture(8, 8, 8));
    writeFile(dir / "error-ends-in-header", withSelector(DEFAULT, Bytes(whole.begin(), whole.begin() + 30)));
    writeFile(dir / "error-ends-in-palette", withSelector(DEFAULT, Bytes(whole.begin(), whole.begin() + 54 + 500)));
    writeFile(dir / "error-ends-in-pixels", withSelector(DEFAULT, Bytes(whole.begin(), whole.end() - 10)));

    BmpLayout beyond = picture(8, 8, 8);
    // Far past the end of an 8x8 file, which has 54 + 1,024 + 64 = 1,142 bytes.
    beyond.dataOffset = 5000;
    writeFile(dir / "error-data-offset-beyond", withSelector(DEFAULT, makeBmp(beyond)));
    BmpLayout wrapping = picture(8, 8, 8);
    wrapping.prefix = true;
    // Adding the 128 bytes of the prefix to 0xFFFFFF80 gives 0x100000000, which is 0 in 32 bits. A
    // sum made in that width would point back into the file.
    wrapping.dataOffset = 0xFFFFFF80;
    writeFile(dir / "error-data-offset-wraps-prefix", withSelector(DEFAULT, makeBmp(wrapping)));

    Bytes zeroWidth = makeBmp(picture(8, 8, 8));
    put32(zeroWidth, 18, 0);
    writeFile(dir / "error-width-0", withSelector(DEFAULT, zeroWidth));
    writeFile(dir / "valid-top-down", withSelector(DEFAULT, makeBmp(picture(8, 8, -8))));
    Bytes highBits = makeBmp(picture(8, 8, 8));
    // Sets bits above the low 16 of the width and then the height. The low halves still say 8 x 8,
    // which is what the pixel data holds, and the name counts the file as valid.
    put32(highBits, 18, 0x00010008);
    put32(highBits, 22, 0x00020008);
    writeFile(dir / "valid-width-high-bits", withSelector(DEFAULT, highBits));
    writeFile(dir / "error-width-2049", withSelector(DEFAULT, makeBmp(picture(1, 2049, 1))));
    writeFile(dir / "valid-width-2048", withSelector(DEFAULT, makeBmp(picture(1, 2048, 4))));
    writeFile(dir / "error-too-small-output", withSelector(DEFAULT, makeBmp(picture(1, 1000, 10))));
    // These seeds go into the same folder, so their names must differ from those above; a repeated
    // name would replace the earlier file.
    writeBmpVariants(dir);
}

void writePngCorpus(const std::filesystem::path& dir)
{
    struct Seed {
        const char* name;
        uint8_t colourType;
        uint8_t depth;
        bool interlaced;
        uint8_t selector;
    };
    // The numbers are PNG colour types: 0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGBA. A
    // depth has to be one that PNG allows for its type; 1, 2 and 4 bits, for example, exist for
    // types 0 and 3 alone.
    const Seed seeds[] = {
        {"valid-gray-1", 0, 1, false, DEFAULT},      {"valid-gray-8", 0, 8, false, QUALITY},
        {"valid-gray-16-interlaced", 0, 16, true, DEFAULT}, {"valid-rgb-8", 2, 8, false, LEFT},
        {"valid-rgb-16", 2, 16, false, ORIGINAL},    {"valid-palette-4-trns", 3, 4, false, DEFAULT},
        {"valid-palette-8-interlaced", 3, 8, true, QUALITY | ADD_RIGHT},
        {"valid-gray-alpha-8", 4, 8, false, DEFAULT}, {"valid-rgba-8", 6, 8, false, DEFAULT},
        {"valid-rgba-16-interlaced", 6, 16, true, BANDED},
    };
    // Keeps the last seed's file for the damaged ones made after the loop. Whatever row ends the
    // table is therefore the picture that gets cut and given a bad checksum, at present the
    // interlaced 16-bit RGBA one.
    Bytes last;
    for (const Seed& seed : seeds) {
        PngLayout layout;
        layout.width = 13;
        layout.height = 10;
        layout.colourType = seed.colourType;
        layout.bitDepth = seed.depth;
        layout.interlaced = seed.interlaced;
        const uint32_t top = (1u << seed.depth) - 1;
        // The remainder keeps a sample within the depth. At 8 bits, x 12, y 9 and channel 3 give
        // 444 + 99 + 15 = 558, which becomes 46.
        layout.sample = [top](uint32_t x, uint32_t y, unsigned c) { return (x * 37 + y * 11 + c * 5) % (top + 1); };
        if (seed.colourType == 3) {
            // One palette entry for each value a sample can take, so no index points past the end:
            // 16 entries at 4 bits, 256 at 8. The transparency list is shorter on purpose of the
            // format: PNG treats the entries it leaves out as opaque.
            for (uint32_t i = 0; i <= top; ++i)
                layout.palette.push_back({static_cast<uint8_t>(i * 9), static_cast<uint8_t>(i * 5), 77});
            layout.transparency = {0, 128, 255};
        }
        last = dithra::test::makePng(layout);
        writeFile(dir / seed.name, withSelector(seed.selector, last));
    }
    // The signature and the IHDR chunk take 33 bytes, so a file cut at 60 still states its size
    // and depth before it breaks off.
    writeFile(dir / "error-cut", withSelector(DEFAULT, Bytes(last.begin(), last.begin() + 60)));
    // Colour data, the orientation, an animation, and damage in the data.
    PngLayout coloured;
    // This one layout is changed step by step for the next three seeds. An assignment to a chunk
    // list replaces the chunks of the seed before, and what is not reassigned carries over.
    coloured.width = 13;
    coloured.height = 10;
    coloured.colourType = 2;
    coloured.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 19 + y * 7 + c * 60) & 0xFFu; };
    const Bytes profile = dithra::test::makeRgbProfile(1.8);
    // An iCCP chunk opens with a profile name (here p), its closing zero and the compression
    // method 0; the zlib stream follows.
    Bytes iccp = {'p', 0, 0};
    const Bytes packed = dithra::test::zlibCompressed(profile);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    // The gAMA value 0x000186A0 is 100,000, which stands for 1.0, while the profile is made with
    // 1.8. The two disagree, so the choice between them matters; PNG gives the profile precedence.
    coloured.beforePalette = {{"gAMA", {0, 1, 0x86, 0xA0}}, {"iCCP", iccp}};
    // A minimal Exif block: big-endian TIFF header, directory at offset 8, one entry. Tag 0x0112
    // is the orientation, and its value 6 asks for a quarter turn clockwise.
    coloured.beforeData = {{"eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0}}};
    if (!profile.empty())
        writeFile(dir / "valid-rgb-profile-exif", withSelector(DEFAULT, dithra::test::makePng(coloured)));
    coloured.beforePalette = {{"gAMA", {0, 1, 0x86, 0xA0}}, {"cHRM", Bytes(32, 0x20)}};
    // One frame, played without end (0). The fcTL chunk comes after the picture data, so the still
    // picture is not itself a frame of the animation.
    coloured.beforeData = {{"acTL", {0, 0, 0, 1, 0, 0, 0, 0}}};
    // The fcTL fields in order: sequence number 0, width 13, height 10, offsets 0 and 0, a delay
    // of 1/10 second, then the disposal and blend codes. The size must follow coloured, whose rows
    // are reused as the frame.
    Bytes frame = {0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0};
    // An fdAT chunk is picture data behind a sequence number. fcTL and fdAT share one count, so
    // this is 1 after the 0 above.
    Bytes frameData = {0, 0, 0, 1};
    const Bytes rows = dithra::test::pngPictureData(coloured);
    frameData.insert(frameData.end(), rows.begin(), rows.end());
    coloured.afterData = {{"fcTL", frame}, {"fdAT", frameData}};
    writeFile(dir / "valid-animation-gamma", withSelector(QUALITY, dithra::test::makePng(coloured)));
    coloured.beforeData.clear();
    coloured.afterData.clear();
    // The last four bytes of a zlib stream are its Adler-32 checksum; the compressed rows before
    // it stay complete.
    coloured.alterData = [](Bytes& z) { z.resize(z.size() - 4); };
    writeFile(dir / "error-no-adler", withSelector(DEFAULT, dithra::test::makePng(coloured)));
    Bytes badCrc = last;
    // XOR with 0xFF changes the byte whatever its value, so the stored CRC is sure to be wrong
    // while the header fields stay intact.
    badCrc[dithra::test::pngCrcOffset(last, "IHDR")] ^= 0xFF;
    writeFile(dir / "error-ihdr-crc", withSelector(DEFAULT, badCrc));
}

void writeJpegCorpus(const std::filesystem::path& dir)
{
    // Without a JPEG encoder no seeds are written, and the folder made by main stays as it was.
    if (!dithra::test::jpegAvailable())
        return;
    struct Seed {
        const char* name;
        bool progressive;
        bool gray;
        bool cmyk;
        uint8_t orientation;
        uint8_t selector;
    };
    const Seed seeds[] = {
        {"valid-baseline", false, false, false, 0, DEFAULT},
        {"valid-progressive", true, false, false, 0, QUALITY},
        {"valid-gray", false, true, false, 0, LEFT},
        {"valid-cmyk-adobe", false, false, true, 0, DEFAULT},
        {"valid-exif-turn-right", false, false, false, 6, DEFAULT},
        {"valid-exif-upside-down", false, false, false, 3, ORIGINAL},
    };
    Bytes last;
    for (const Seed& seed : seeds) {
        JpegLayout layout;
        layout.width = 40;
        layout.height = 24;
        layout.rgb = [](uint32_t x, uint32_t y) {
            return Rgb{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 10), static_cast<uint8_t>(x * y)};
        };
        layout.quality = 75;
        layout.progressive = seed.progressive;
        layout.gray = seed.gray;
        layout.cmyk = seed.cmyk;
        layout.exifOrientation = seed.orientation;
        last = dithra::test::makeJpeg(layout);
        writeFile(dir / seed.name, withSelector(seed.selector, last));
    }
    // Half of the last seed's file, so the table's final row decides which picture is cut.
    writeFile(dir / "error-ends-early", withSelector(DEFAULT, Bytes(last.begin(), last.begin() + static_cast<ptrdiff_t>(last.size() / 2))));
    // A profile in two APP2 segments, arithmetic coding with restarts.
    JpegLayout layout;
    layout.width = 40;
    layout.height = 24;
    layout.rgb = [](uint32_t x, uint32_t y) { return Rgb{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 10), 90}; };
    const Bytes profile = dithra::test::makeRgbProfile(1.8);
    if (!profile.empty()) {
        // With an odd size the first half is the shorter one; the second takes the rest, so no
        // byte is lost.
        const size_t half = profile.size() / 2;
        // An APP2 segment of a profile starts with ICC_PROFILE and a zero, then its own number,
        // counted from 1, and the number of segments.
        Bytes first = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 2};
        Bytes second = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 2, 2};
        first.insert(first.end(), profile.begin(), profile.begin() + static_cast<ptrdiff_t>(half));
        second.insert(second.end(), profile.begin() + static_cast<ptrdiff_t>(half), profile.end());
        // The second segment is put first, so a reader has to join them by number and not in the
        // order they arrive.
        layout.markers = {{0xE2, second}, {0xE2, first}};
        writeFile(dir / "valid-profile-segments", withSelector(DEFAULT, dithra::test::makeJpeg(layout)));
    }
    // Drops the profile before the layout is used again, which leaves arithmetic coding, restarts
    // and progressive scans as the subject of this seed.
    layout.markers.clear();
    layout.arithmetic = true;
    layout.restartRows = 1;
    layout.progressive = true;
    writeFile(dir / "valid-arithmetic-progressive", withSelector(DEFAULT, dithra::test::makeJpeg(layout)));
}

using dithra::test::IcoImage;
using dithra::test::PcxLayout;
using dithra::test::QoiLayout;
using dithra::test::Rgba;
using dithra::test::TgaLayout;

// Shared by the TGA and PCX seeds, in the order red, green, blue, alpha: x 4, y 2 gives 40, 50, 8,
// 82. In row 0 green and blue are 0 and red changes at each third pixel, so run-length coders find
// runs there; further down blue changes from pixel to pixel.
Rgba smallColour(uint32_t x, uint32_t y)
{
    return {static_cast<uint8_t>(x / 3 * 40), static_cast<uint8_t>(y * 25), static_cast<uint8_t>(x * y), static_cast<uint8_t>(x * 20 + y)};
}

// The size must not exceed that of the file, as the range would run past its end.
Bytes cutTo(const Bytes& file, size_t size) { return Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size)); }

void writeTgaCorpus(const std::filesystem::path& dir)
{
    struct Seed {
        const char* name;
        uint8_t imageType;
        uint8_t depth;
        uint8_t alphaBits;
        bool topFirst;
        bool rightToLeft;
        uint8_t selector;
    };
    // The first number is the TGA image type: 1 mapped, 2 true colour, 3 gray, and 8 more for the
    // run-length form, so 9, 10 and 11.
    const Seed seeds[] = {
        {"valid-mapped", 1, 8, 0, false, false, DEFAULT},
        {"valid-mapped-rle", 9, 8, 0, true, false, QUALITY},
        {"valid-gray", 3, 8, 0, false, false, LEFT},
        {"valid-gray-alpha-rle", 11, 16, 8, false, false, DEFAULT},
        {"valid-gray-1-bit", 3, 1, 0, false, false, ORIGINAL},
        {"valid-15-bit", 2, 15, 0, false, true, DEFAULT},
        {"valid-16-bit-alpha-rle", 10, 16, 1, true, true, BANDED},
        {"valid-24-bit", 2, 24, 0, false, false, DEFAULT},
        {"valid-24-bit-rle-top-right", 10, 24, 0, true, true, ORIGINAL_LEFT_TALL},
        {"valid-32-bit-rle", 10, 32, 8, false, false, QUALITY | ADD_RIGHT},
    };
    Bytes last;
    for (const Seed& seed : seeds) {
        TgaLayout layout;
        layout.width = 13;
        layout.height = 9;
        layout.imageType = seed.imageType;
        layout.depth = seed.depth;
        layout.alphaBits = seed.alphaBits;
        layout.topFirst = seed.topFirst;
        layout.rightToLeft = seed.rightToLeft;
        layout.pixel = [depth = seed.depth](uint32_t x, uint32_t y) {
            Rgba c = smallColour(x, y);
            // At one bit the first component serves as the sample, so it is reduced to 0 or 1.
            if (depth == 1)
                c[0] &= 1;
            return c;
        };
        // The mask drops the run-length bit, so types 1 and 9 both come here. Their pixel function
        // is replaced: the first component now holds a map index, and the remainder by 64 keeps it
        // inside the 64 entries. The four-byte image ID pushes the map and the pixels further into
        // the file.
        if ((seed.imageType & 7) == 1) {
            layout.withMap = true;
            layout.imageId = Bytes(4, 'i');
            for (int i = 0; i < 64; ++i)
                layout.map.push_back({static_cast<uint8_t>(i * 4), static_cast<uint8_t>(255 - i), 99, 255});
            layout.pixel = [](uint32_t x, uint32_t y) { return Rgba{static_cast<uint8_t>((x + y * 3) % 64), 0, 0, 0}; };
        }
        last = dithra::test::makeTga(layout);
        writeFile(dir / seed.name, withSelector(seed.selector, last));
    }
    writeFile(dir / "error-cut", withSelector(DEFAULT, cutTo(last, last.size() / 2)));
    // A TGA header is 18 bytes long, so nothing follows it here.
    writeFile(dir / "error-header-only", withSelector(DEFAULT, cutTo(last, 18)));
    Bytes interleaved = last;
    // Byte 17 is the image descriptor, whose top two bits tell how lines are interleaved. OR
    // leaves the alpha count and the direction bits alone.
    interleaved[17] |= 0x40;
    writeFile(dir / "error-interleaved", withSelector(DEFAULT, interleaved));
}

void writePcxCorpus(const std::filesystem::path& dir)
{
    struct Seed {
        const char* name;
        uint8_t version;
        uint8_t bits;
        uint8_t planes;
        bool endPalette;
        bool across;
        uint8_t selector;
    };
    const Seed seeds[] = {
        {"valid-1-bit", 5, 1, 1, false, false, DEFAULT},
        {"valid-1-bit-version-3", 3, 1, 1, false, true, ORIGINAL},
        {"valid-4-planes", 5, 1, 4, false, false, QUALITY},
        {"valid-2-planes", 2, 1, 2, false, false, LEFT},
        {"valid-2-bit", 5, 2, 1, false, false, DEFAULT},
        {"valid-4-bit", 5, 4, 1, false, true, BANDED},
        {"valid-8-bit-palette", 5, 8, 1, true, false, DEFAULT},
        {"valid-8-bit-gray", 5, 8, 1, false, true, QUALITY | ADD_RIGHT},
        {"valid-24-bit", 5, 8, 3, false, false, ORIGINAL_LEFT_TALL},
        {"valid-32-bit", 5, 8, 4, false, true, DEFAULT},
    };
    Bytes last;
    for (const Seed& seed : seeds) {
        PcxLayout layout;
        layout.version = seed.version;
        layout.bits = seed.bits;
        layout.planes = seed.planes;
        layout.width = 19;
        layout.height = 7;
        layout.runsAcrossLines = seed.across;
        // Bits times planes gives the palette size at low depths: 4 planes of 1 bit make 16
        // colours. Depth 8 is set apart because four such planes would shift a 32-bit value by 32,
        // which is undefined.
        const uint32_t colours = seed.bits == 8 ? 256 : 1u << (seed.bits * seed.planes);
        // Four neighbours share an index, which gives the encoder runs, and the step of 3 from
        // line to line keeps adjacent lines different.
        layout.index = [colours](uint32_t x, uint32_t y) { return (x / 4 + y * 3) % colours; };
        layout.rgba = smallColour;
        for (size_t i = 0; i < 16; ++i)
            layout.headerPalette[i] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), 50};
        // Without this palette an 8-bit, one-plane file is the gray seed of the table.
        if (seed.endPalette)
            for (int i = 0; i < 256; ++i)
                layout.endPalette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i)});
        last = dithra::test::makePcx(layout);
        writeFile(dir / seed.name, withSelector(seed.selector, last));
    }
    // The PCX header takes 128 bytes, so 72 bytes of encoded lines remain.
    writeFile(dir / "error-cut", withSelector(DEFAULT, cutTo(last, 200)));
    Bytes planes = last;
    // Byte 65 is the number of planes. The last seed has 8 bits, so the header now claims a
    // combination of 8 bits and 2 planes.
    planes[65] = 2;
    writeFile(dir / "error-8-bit-2-planes", withSelector(DEFAULT, planes));
    Bytes shortLines = last;
    // Byte 66 is the low byte of the stored line length. One byte cannot hold the 19 pixels of a
    // line at 8 bits.
    shortLines[66] = 1;
    writeFile(dir / "error-short-lines", withSelector(DEFAULT, shortLines));
}

void writeQoiCorpus(const std::filesystem::path& dir)
{
    Bytes last;
    for (uint8_t channels : {uint8_t{3}, uint8_t{4}}) {
        QoiLayout layout;
        layout.width = 17;
        layout.height = 11;
        layout.channels = channels;
        layout.rgba = [](uint32_t x, uint32_t y) {
            // One row in four is a single colour and yields long runs. In the others red rises by
            // 2 and green by 3 per pixel, small steps that QOI can store as differences, and alpha
            // climbs to 240 at x 8 and then stays at 255.
            return y % 4 == 0 ? Rgba{9, 9, 9, 255} : Rgba{static_cast<uint8_t>(x * 2 + y), static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 40), static_cast<uint8_t>(x > 8 ? 255 : x * 30)};
        };
        last = dithra::test::makeQoi(layout);
        writeFile(dir / (channels == 3 ? "valid-rgb" : "valid-rgba"), withSelector(channels == 3 ? DEFAULT : QUALITY, last));
    }
    // Takes the 8-byte end marker and 12 bytes of pixel data before it.
    writeFile(dir / "error-cut", withSelector(DEFAULT, cutTo(last, last.size() - 20)));
    Bytes marker = last;
    // The QOI end marker is seven zero bytes and a 1, so changing the final byte spoils it and
    // nothing else.
    marker.back() = 2;
    writeFile(dir / "error-end-marker", withSelector(DEFAULT, marker));
    Bytes channels = last;
    // Byte 12, after the magic and two 4-byte sizes, is the channel count, which QOI allows to be
    // 3 or 4.
    channels[12] = 2;
    writeFile(dir / "error-channels", withSelector(DEFAULT, channels));
}

void writeIcoCorpus(const std::filesystem::path& dir)
{
    dithra::test::BmpPicture indexed;
    indexed.width = 16;
    indexed.height = 16;
    for (int i = 0; i < 16; ++i)
        indexed.palette.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i * 5), 200});
    indexed.index = [](int x, int y) { return static_cast<uint8_t>((x + y) % 16); };
    dithra::test::BmpPicture colour = indexed;
    colour.width = 24;
    colour.height = 24;
    colour.rgb = [](int x, int y) { return Rgb{static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 128}; };
    colour.alpha = [](int x, int y) { return static_cast<uint8_t>(x * y); };
    auto masked = [](int x, int y) { return (x * y) % 5 == 0; };
    // The numbers after the bitmap are the directory entry's fields: width, height, colour count,
    // planes and bits. The colour count is a single byte, and 0 stands for 256 or more, as in the
    // entries below.
    IcoImage four{dithra::test::makeIconBitmap(indexed, BmpVariant{40, 4}, masked), 16, 16, 16, 1, 4};
    IcoImage alpha{dithra::test::makeIconBitmap(colour, BmpVariant{40, 32}, masked), 24, 24, 0, 1, 32};
    IcoImage plain{dithra::test::makeIconBitmap(colour, BmpVariant{40, 24}, masked), 24, 24, 0, 1, 24};
    writeFile(dir / "valid-4-bit", withSelector(DEFAULT, dithra::test::makeIco({four})));
    writeFile(dir / "valid-three-entries-reversed", withSelector(QUALITY, dithra::test::makeIco({four, plain, alpha}, 1, {2, 1, 0})));
    writeFile(dir / "valid-cursor", withSelector(LEFT, dithra::test::makeIco({plain}, 2)));
    PngLayout png;
    png.width = 20;
    png.height = 20;
    png.colourType = 6;
    png.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 11 + y * 7 + c * 50) % 256; };
    IcoImage pngEntry{dithra::test::makePng(png), 20, 20, 0, 1, 32};
    // An entry without PNG bytes would not be the case this seed is named for, so it is left out
    // then.
    if (!pngEntry.picture.empty())
        writeFile(dir / "valid-png-entry", withSelector(DEFAULT, dithra::test::makeIco({four, pngEntry})));
    const Bytes whole = dithra::test::makeIco({four, alpha});
    writeFile(dir / "error-cut", withSelector(DEFAULT, cutTo(whole, whole.size() - 30)));
    Bytes inside = whole;
    // The directory is 6 bytes and then 16 per entry, with the data offset at byte 12 of an entry.
    // This sets the second entry's offset to 8, inside the directory, which runs to byte 38. The
    // upper two offset bytes are already 0 in a file this small.
    inside[6 + 16 + 12] = 8;
    inside[6 + 16 + 13] = 0;
    writeFile(dir / "error-entry-inside-directory", withSelector(DEFAULT, inside));
}

// Layout of a Q0 input: selector, length of the size text, the text, then the pixels. The length
// is one byte and 255 is used below for a missing size file, so a text must stay under 255 bytes.
Bytes q0Input(uint8_t selector, std::string_view sizeText, const Bytes& q0)
{
    Bytes input{selector, static_cast<uint8_t>(sizeText.size())};
    input.insert(input.end(), sizeText.begin(), sizeText.end());
    input.insert(input.end(), q0.begin(), q0.end());
    return input;
}

Bytes q0Picture(int width, int height)
{
    return makeQ0(width, height, [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x * 15), static_cast<uint8_t>(y * 21), static_cast<uint8_t>((x + y) * 9)};
    });
}

void writeQ0Corpus(const std::filesystem::path& dir)
{
    Bytes small = q0Picture(16, 12);
    writeFile(dir / "valid-one-line", q0Input(DEFAULT, "title\r\n16 12\r\n", small));
    writeFile(dir / "valid-two-lines", q0Input(QUALITY, "title\r\n16\r\n12\r\n", small));
    writeFile(dir / "valid-line-feeds", q0Input(LEFT, "title\n16 12\n", small));
    // The same 16 x 12 written in hexadecimal: $10 is 16 and +$c is 12, with a tab between them
    // and no line end.
    writeFile(dir / "valid-hex", q0Input(BANDED, "x\r\n$10\t+$c", small));
    // The literal is split because a \x escape takes in as many hex digits as follow, and 99 would
    // become part of it. Byte 0x1A is the old DOS end-of-text mark, so the second pair of numbers
    // lies behind the end.
    writeFile(dir / "valid-ctrl-z", q0Input(DEFAULT, "t\r\n16 12\x1a" "99 99", small));
    writeFile(dir / "valid-8x8-original", q0Input(ORIGINAL, "\r\n8 8\r\n", q0Picture(8, 8)));
    writeFile(dir / "valid-8x150-shrink-across", q0Input(QUALITY | ADD_RIGHT, "size\r\n8 150\r\n", q0Picture(8, 150)));
    // The title line is left out, so the size stands where the other seeds have their title.
    writeFile(dir / "error-only-one-line", q0Input(DEFAULT, "16 12\r\n", small));
    writeFile(dir / "error-width-0", q0Input(DEFAULT, "t\r\n0 12\r\n", small));
    writeFile(dir / "error-negative", q0Input(DEFAULT, "t\r\n-16 12\r\n", small));
    writeFile(dir / "error-word", q0Input(DEFAULT, "t\r\nwide 12\r\n", small));
    writeFile(dir / "error-40000", q0Input(DEFAULT, "t\r\n40000 12\r\n", small));
    writeFile(dir / "error-empty-size-file", q0Input(DEFAULT, "", small));
    writeFile(dir / "error-too-large-x", q0Input(DEFAULT, "t\r\n3000 1\r\n", q0Picture(8, 1)));
    // A length of 255 with no text behind it marks the case without a size file; the picture
    // follows at once.
    Bytes missing{DEFAULT, 255};
    missing.insert(missing.end(), small.begin(), small.end());
    writeFile(dir / "error-no-size-file", missing);
    writeFile(dir / "error-one-byte-short", q0Input(DEFAULT, "t\r\n16 12\r\n", Bytes(small.begin(), small.end() - 1)));
}

// Joins the parameters with single zero bytes and puts none at the end: PIC and -x0 become seven
// bytes. The first parameter is told from the rest by the input still being empty, so a list
// should not begin with an empty string.
Bytes parameters(std::initializer_list<std::string_view> params)
{
    Bytes input;
    for (std::string_view param : params) {
        if (!input.empty())
            input.push_back(0);
        input.insert(input.end(), param.begin(), param.end());
    }
    return input;
}

// These inputs carry no selector byte; the parameters themselves are the whole input.
void writeCommandLineCorpus(const std::filesystem::path& dir)
{
    writeFile(dir / "no-parameters", Bytes{});
    writeFile(dir / "one-name", parameters({"PIC"}));
    writeFile(dir / "two-names", parameters({"PIC", "OUT"}));
    writeFile(dir / "q0", parameters({"PIC.Q0", "-q"}));
    writeFile(dir / "english", parameters({"-e"}));
    writeFile(dir / "all-flags", parameters({"PIC", "-q", "-l", "-s", "-i", "-n", "-b", "-t"}));
    writeFile(dir / "values", parameters({"-x320", "PIC", "-y100", "-p0.5", "-g2"}));
    // Hexadecimal values and capital option letters: $140 is 320 and $3C is 60.
    writeFile(dir / "hex-and-case", parameters({"-X$140", "PIC", "-Y+$3C"}));
    // Real numbers in several spellings, among them exponents (1.2e0 is 1.2, .5E+1 is 5) and a
    // value without a leading digit.
    writeFile(dir / "real-limits", parameters({"-p0.1", "-p10", "-p1.2e0", "-g0", "-p.5E+1", "PIC"}));
    writeFile(dir / "preview", parameters({"PIC", "-v", "-r", "-o"}));
    writeFile(dir / "lone-dot", parameters({"PIC.", "OUT."}));
    writeFile(dir / "misuse-g", parameters({"-g-1", "PIC"}));
    writeFile(dir / "misuse-x", parameters({"PIC", "-x0"}));
    writeFile(dir / "misuse-y", parameters({"PIC", "-y481"}));
    writeFile(dir / "misuse-p", parameters({"-p", "PIC"}));
    writeFile(dir / "misuse-x-trailing", parameters({"-x12a", "PIC"}));
    writeFile(dir / "unknown-option", parameters({"-zoom", "PIC"}));
    writeFile(dir / "lone-dash", parameters({"-", "PIC"}));
    writeFile(dir / "three-names", parameters({"PIC", "A", "B"}));
    writeFile(dir / "no-filename", parameters({"-t", "-q"}));
    // One name and sixteen flags, seventeen parameters in all. The flag is repeated so that the
    // count is what sets this input apart.
    writeFile(dir / "seventeen", parameters({"PIC", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t",
                                             "-t", "-t", "-t", "-t", "-t", "-t"}));
    // This seed and the next hold the same two parameters in opposite order, so that the effect of
    // their order is covered.
    writeFile(dir / "english-after-error", parameters({"-zoom", "-e"}));
    writeFile(dir / "english-before-error", parameters({"-e", "-zoom"}));
    writeFile(dir / "missing-input", parameters({"MISSING"}));
    writeFile(dir / "missing-size-file", parameters({"OTHER.q0"}));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_corpus FOLDER\n");
        return 2;
    }
    std::filesystem::path root(argv[1]);
    // The folders must exist before the writers run, because writeFile does not make them. Folders
    // already there are kept with their files, so a seed renamed in the code leaves its old file
    // behind. A new format needs its name here as well as a call below.
    for (const char* target : {"bmp", "q0", "cmdline", "png", "jpeg", "ico", "qoi", "pcx", "tga"})
        std::filesystem::create_directories(root / target);
    writeBmpCorpus(root / "bmp");
    writeQ0Corpus(root / "q0");
    writeCommandLineCorpus(root / "cmdline");
    writePngCorpus(root / "png");
    writeJpegCorpus(root / "jpeg");
    writeIcoCorpus(root / "ico");
    writeQoiCorpus(root / "qoi");
    writePcxCorpus(root / "pcx");
    writeTgaCorpus(root / "tga");
    return 0;
}
