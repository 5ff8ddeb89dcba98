// Writes the input pictures of tests/wine/compare.sh into a directory: every
// BMP depth, a prefixed BMP, odd widths, the widest accepted source, a Q0
// picture with its size file, a truncated file, a name with non-ASCII
// characters and a blank in a subdirectory, and the files of today's
// tools: a V5 32-bit BMP with alpha, an RLE8 one, a source wider than
// 2,048, PNG (plain and interlaced) and JPEG (baseline with an orientation
// tag, progressive); and targets for the overwrite guard.
#include "support/bmp_variants.h"
#include "support/encoded_pictures.h"
#include "support/fixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using dithra::test::BmpLayout;
using dithra::test::Bytes;
using dithra::test::Rgb;

bool writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Ramps, rings and fine lines: enough structure that any difference in
// scaling, dithering or sharpening shows in the PCX bytes.
uint8_t testCardLevel(int x, int y)
{
    int dx = x - 160;
    int dy = y - 120;
    int ring = (dx * dx + dy * dy) / 97 % 64;
    if (y < 24)
        return static_cast<uint8_t>(x * 255 / 319);
    if (x % 53 == 0 || y % 41 == 0)
        return 0;
    if (ring < 6)
        return 255;
    return static_cast<uint8_t>((x * 3 + y * 5 + ring * 2) % 256);
}

Rgb colourAt(int x, int y)
{
    return Rgb{static_cast<uint8_t>(x * 255 / 199), static_cast<uint8_t>(y * 255 / 149),
               static_cast<uint8_t>((x ^ y) * 7 % 256)};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures DIRECTORY\n");
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path dir = argv[1];
    fs::create_directories(dir / "Sub Dir");

    bool ok = true;
    ok &= writeFile(dir / "gray8.bmp", dithra::test::makeGrayBmp(320, 240, testCardLevel));

    BmpLayout colour;
    colour.bits = 24;
    colour.width = 199;
    colour.height = 150;
    colour.rgb = colourAt;
    ok &= writeFile(dir / "color24.bmp", dithra::test::makeBmp(colour));

    BmpLayout pal4;
    pal4.bits = 4;
    pal4.width = 97;
    pal4.height = 61;
    pal4.prefix = true;
    pal4.pixel = [](int x, int y) { return static_cast<uint8_t>((x / 7 + y / 5) % 16); };
    ok &= writeFile(dir / "pal4.bmp", dithra::test::makeBmp(pal4));

    BmpLayout mono;
    mono.bits = 1;
    mono.width = 640;
    mono.height = 200;
    mono.pixel = [](int x, int y) { return static_cast<uint8_t>(((x / 9) + (y / 5)) % 2); };
    ok &= writeFile(dir / "MONO1.BMP", dithra::test::makeBmp(mono));

    ok &= writeFile(dir / "wide.bmp",
                    dithra::test::makeGrayBmp(2048, 50, [](int x, int y) { return static_cast<uint8_t>((x + y * 3) % 256); }));

    ok &= writeFile(dir / "photo.Q0", dithra::test::makeQ0(150, 100, colourAt));
    std::string fal = "photo\r\n150 100\r\n";
    ok &= writeFile(dir / "photo.fal", Bytes(fal.begin(), fal.end()));

    Bytes truncated = dithra::test::makeGrayBmp(64, 64, testCardLevel);
    truncated.resize(truncated.size() - 64 * 20 - 3);
    ok &= writeFile(dir / "cut.bmp", truncated);

    ok &= writeFile(dir / "Sub Dir" / u8"\u5199\u771f.bmp", dithra::test::makeGrayBmp(120, 90, testCardLevel));

    dithra::test::BmpPicture modern;
    modern.width = 180;
    modern.height = 120;
    modern.rgb = colourAt;
    modern.alpha = [](int x, int y) { return static_cast<uint8_t>((x + y) % 256); };
    ok &= writeFile(dir / "alpha32.bmp",
                    dithra::test::makeBmpVariant(modern, {124, 32, 3, false, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}));
    dithra::test::BmpPicture indexed;
    indexed.width = 150;
    indexed.height = 100;
    for (int i = 0; i < 256; ++i)
        indexed.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)});
    indexed.index = [](int x, int y) { return testCardLevel(x, y); };
    ok &= writeFile(dir / "rle8.bmp", dithra::test::makeBmpVariant(indexed, {40, 8, 1}));
    ok &= writeFile(dir / "wider.bmp",
                    dithra::test::makeGrayBmp(4100, 60, [](int x, int y) { return static_cast<uint8_t>((x / 3 + y * 5) % 256); }));

    dithra::test::PngLayout png;
    png.width = 200;
    png.height = 150;
    png.colourType = 6;
    png.sample = [](uint32_t x, uint32_t y, unsigned c) {
        Rgb rgb = colourAt(static_cast<int>(x), static_cast<int>(y));
        return c < 3 ? uint32_t{rgb[c]} : (x * 2 + y) % 256;
    };
    Bytes plain = dithra::test::makePng(png);
    if (!plain.empty())
        ok &= writeFile(dir / "photo.png", plain);
    png.interlaced = true;
    png.colourType = 0;
    png.bitDepth = 16;
    png.sample = [](uint32_t x, uint32_t y, unsigned) { return uint32_t{testCardLevel(int(x), int(y))} * 257; };
    Bytes interlaced = dithra::test::makePng(png);
    if (!interlaced.empty())
        ok &= writeFile(dir / "interlaced.png", interlaced);

    if (dithra::test::jpegAvailable()) {
        dithra::test::JpegLayout jpeg;
        jpeg.width = 1600;
        jpeg.height = 1200;
        jpeg.rgb = [](uint32_t x, uint32_t y) { return colourAt(int(x % 200), int(y % 150)); };
        jpeg.exifOrientation = 6;
        ok &= writeFile(dir / "camera.jpg", dithra::test::makeJpeg(jpeg));
        jpeg.exifOrientation = 0;
        jpeg.progressive = true;
        jpeg.width = 300;
        jpeg.height = 200;
        ok &= writeFile(dir / "progressive.jpg", dithra::test::makeJpeg(jpeg));
    }
    // A name that begins with a dot, which begins no extension.
    ok &= writeFile(dir / ".hidden.bmp", dithra::test::makeGrayBmp(80, 60, testCardLevel));

    // Targets the overwrite guard judges: a text whose first byte is the
    // PCX tag, a picture of another program, and one that is read-only.
    std::string notes = "\nnotes\n";
    ok &= writeFile(dir / "notes.txt", Bytes(notes.begin(), notes.end()));
    Bytes earlier(128, 0);
    earlier[0] = 0x0A;  // manufacturer, version 3, run-length encoding, 8 bits
    earlier[1] = 3;
    earlier[2] = 1;
    earlier[3] = 8;
    earlier.resize(600, 0xC3);
    ok &= writeFile(dir / "earlier.pcx", earlier);
    ok &= writeFile(dir / "readonly.pcx", earlier);
    std::error_code denied;
    fs::permissions(dir / "readonly.pcx", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    denied);
    ok &= !denied;
    return ok ? 0 : 1;
}
