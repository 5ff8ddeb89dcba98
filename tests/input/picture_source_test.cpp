// The picture source: a file is known by its first bytes whatever its
// name (by its name only for Q0), a signature at the start wins over a
// bitmap behind a prefix, and what no row knows is refused saying so.
#include "input/jpeg_source.h"
#include "input/png_source.h"
#include "support/bmp_variants.h"
#include "support/conversions.h"
#include "support/encoded_pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

Rgb photoPixel(uint32_t x, uint32_t y)
{
    return {static_cast<uint8_t>((x * 3 + y) % 256), static_cast<uint8_t>((x * y / 7) % 256),
            static_cast<uint8_t>(255 - (y * 5) % 256)};
}

TEST(PictureSource, RecognisedByTheirFirstBytesWhateverTheName)
{
    if (!PNG_FORMAT.built || !JPEG_FORMAT.built)
        GTEST_SKIP() << "built without a decoder";
    PngLayout layout8;
    layout8.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 40 + y * 9 + c * 70) & 0xFFu; };
    const Bytes png = makePng(layout8);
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
    platform.files["photo.jpg"] = jpeg;
    RunResult run = runWith(platform, {"photo.jpg"});
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(platform.files.count("photo.pcx"), 1u);
    // Only the start counts: a PNG signature behind a prefix is no bitmap.
    Bytes prefixed(128, 0);
    prefixed.insert(prefixed.end(), png.begin(), png.end());
    EXPECT_EQ(convert({{"PIC.bmp", prefixed}}, "PIC.bmp", {}).exitCode, 2);
}

TEST(PictureSource, WithoutItsDecoderAFormatIsRefusedSayingSo)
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
    bool tested = false;
    for (const Case& c : cases) {
        if (c.supported)
            continue;
        Outcome refused = convert({{c.name, c.file}}, c.name, {});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.console, bannerLine() + "\a" + c.message);
        tested = true;
    }
    if (!tested)
        GTEST_SKIP() << "built with both decoders";
}
// Bytes of no known format: a bitmap's refusal when the name says it is
// one (a name without extension gets ".bmp"), else a refusal that says
// the format is unknown; nothing is written either way.
TEST(PictureSource, WhatNoRowKnowsIsRefusedSayingSo)
{
    const Bytes noFormat = {'h', 'e', 'l', 'l', 'o', '\n', 0, 1, 2, 3};
    struct Case {
        const char* name;
        const char* typed;
        Bytes file;
        std::string message;
    };
    const Case cases[] = {
        {"PIC.bmp", "PIC", noFormat, " error: Not a BMP file PIC.bmp\r\n"},
        {"PIC.BMP", "PIC.BMP", noFormat, " error: Not a BMP file PIC.BMP\r\n"},
        {"notes.txt", "notes.txt", noFormat, " error: Unknown picture format notes.txt\r\n"},
        {"photo.png", "photo.png", noFormat, " error: Unknown picture format photo.png\r\n"},
        {"empty.bmp", "empty.bmp", {}, " error: Not a BMP file empty.bmp\r\n"},
        {"empty.dat", "empty.dat", {}, " error: Unknown picture format empty.dat\r\n"},
        {"one.bmp", "one.bmp", {'B'}, " error: Not a BMP file one.bmp\r\n"},
    };
    for (const Case& c : cases) {
        MemoryPlatform platform;
        platform.files[c.name] = c.file;
        RunResult run = runWith(platform, {c.typed, "OUT.pcx"});
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.console, bannerLine() + "\a" + c.message) << c.name;
        EXPECT_EQ(platform.files.count("OUT.pcx"), 0u) << c.name;
    }
}

// A signature at the file's first byte wins over a bitmap signature behind
// a 128-byte prefix, and a bitmap at the start is never looked for again
// at 128.
TEST(PictureSource, SignatureAtTheStartWinsOverAPrefixedBitmap)
{
    if (!PNG_FORMAT.built)
        GTEST_SKIP() << "built without libspng";
    PngLayout layout;
    layout.width = 16;
    layout.height = 16;
    layout.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 16 + y + c * 50) & 0xFFu; };
    Bytes png = makePng(layout);
    Bytes bitmap = makeGrayBmp(16, 16, [](int x, int y) { return static_cast<uint8_t>(255 - x * y); });
    // The PNG's bytes up to 128, then the bitmap: a PNG cut short.
    Bytes both(png.begin(), png.begin() + 128);
    both.insert(both.end(), bitmap.begin(), bitmap.end());
    Outcome pngFirst = convert({{"PIC.bmp", both}}, "PIC.bmp", {});
    EXPECT_NE(pngFirst.console.find("PNG"), std::string::npos) << pngFirst.console;
    EXPECT_EQ(pngFirst.exitCode, 2);
    // The same bitmap behind a prefix of other bytes converts as itself.
    Bytes prefixed(128, 'x');
    prefixed.insert(prefixed.end(), bitmap.begin(), bitmap.end());
    Outcome plain = convert({{"PIC.bmp", bitmap}}, "PIC.bmp", {});
    Outcome behind = convert({{"PIC.bmp", prefixed}}, "PIC.bmp", {});
    ASSERT_EQ(plain.exitCode, 0) << plain.console;
    EXPECT_EQ(behind.pcx, plain.pcx);
}

// One file of each kind, and what it converts to from a disk.
struct StreamCase {
    std::string name;
    Bytes file;
    std::vector<std::string> options;
};

std::vector<StreamCase> streamCases()
{
    BmpPicture picture;
    picture.width = 300;
    picture.height = 90;
    picture.palette = {{0, 0, 0}, {255, 255, 255}, {90, 120, 30}, {200, 10, 10}, {1, 2, 3}};
    picture.index = [](int x, int y) { return static_cast<uint8_t>((x / 7 + y / 5) % 5); };
    picture.rgb = [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 2), static_cast<uint8_t>(x ^ y)};
    };
    // Alpha 0 throughout (opaque, as many writers mean it) but in the top
    // line, which a bitmap stores last: the look for it reads every line
    // before the first is placed.
    picture.alpha = [](int x, int y) { return static_cast<uint8_t>(y == 0 ? x % 256 : 0); };
    BmpVariant shortPalette;      // 16 colours, 5 of them in the file: the pixels begin inside the full palette
    shortPalette.bits = 4;
    shortPalette.coloursUsed = 5;
    BmpVariant rle;
    rle.bits = 8;
    rle.compression = 1;
    BmpVariant alpha;             // read through once for its alpha, more than the read buffer holds
    alpha.headerSize = 124;
    alpha.bits = 32;
    alpha.compression = 3;
    alpha.masks[0] = 0x00FF0000;
    alpha.masks[1] = 0x0000FF00;
    alpha.masks[2] = 0x000000FF;
    alpha.masks[3] = 0xFF000000;
    BmpPicture large = picture;
    large.width = 400;
    large.height = 60;
    BmpLayout prefixed;
    prefixed.prefix = true;
    prefixed.bits = 24;
    prefixed.width = 33;
    prefixed.height = 20;
    prefixed.pixel = [](int x, int y) { return static_cast<uint8_t>(x * 7 + y); };

    std::vector<StreamCase> cases = {
        {"short-palette.bmp", makeBmpVariant(picture, shortPalette), {}},
        {"rle8.bmp", makeBmpVariant(picture, rle), {"-q"}},
        {"alpha.bmp", makeBmpVariant(large, alpha), {}},
        {"prefixed.bmp", makeBmp(prefixed), {"-l"}},
        {"photo.Q0", makeQ0(40, 30, [](int x, int y) { return Rgb{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 7}; }), {}},
    };
    if (PNG_FORMAT.built) {
        PngLayout png;
        png.width = 120;
        png.height = 80;
        png.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 3 + y * 5 + c * 40) & 0xFFu; };
        cases.push_back({"plain.png", makePng(png), {}});
        png.interlaced = true;
        cases.push_back({"interlaced.png", makePng(png), {"-q"}});
    }
    if (JPEG_FORMAT.built) {
        JpegLayout jpeg;
        jpeg.width = 160;
        jpeg.height = 120;
        jpeg.rgb = photoPixel;
        cases.push_back({"baseline.jpg", makeJpeg(jpeg), {}});
        jpeg.progressive = true;
        cases.push_back({"progressive.jpg", makeJpeg(jpeg), {"-r"}});
    }
    return cases;
}

// A pipe gives the same picture as the file, however its bytes arrive:
// one at a time, a few, or in large pieces, never a seek.
TEST(PictureSource, PipesGiveTheFilesPictureWhateverTheirReads)
{
    for (const StreamCase& c : streamCases()) {
        std::map<std::string, Bytes> files = {{c.name, c.file}};
        if (c.name.ends_with(".Q0"))
            files["photo.fal"] = {'t', '\n', '4', '0', ' ', '3', '0', '\n'};
        Outcome fromDisk = convert(files, c.name, c.options);
        ASSERT_EQ(fromDisk.exitCode, 0) << c.name << fromDisk.console;
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{200}}) {
            MemoryPlatform platform;
            platform.files = files;
            platform.inputsArePipes = true;
            platform.readChunk = chunk;
            std::vector<std::string> params = {c.name, "OUT.pcx"};
            params.insert(params.end(), c.options.begin(), c.options.end());
            RunResult run = runWith(platform, params);
            EXPECT_EQ(run.exitCode, 0) << c.name << " in reads of " << chunk << ": " << run.console;
            EXPECT_EQ(run.console, fromDisk.console) << c.name << " in reads of " << chunk;
            EXPECT_TRUE(platform.files["OUT.pcx"] == fromDisk.pcx) << c.name << " in reads of " << chunk;
        }
    }
}

} // namespace

} // namespace dithra::test
