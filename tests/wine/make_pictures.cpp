// Writes the input pictures of tests/wine/compare.sh into a directory: every
// BMP depth, a prefixed BMP, odd widths, the widest accepted source, a Q0
// picture with its size file, a truncated file, and a name with non-ASCII
// characters and a blank in a subdirectory.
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
    return ok ? 0 : 1;
}
