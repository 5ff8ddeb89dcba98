// make_testcard: writes a test card as a BMP (1, 4, 8 or 24 bits) or as a
// Q0 picture with its ".fal" size file, to try dithra on and to feed the
// benchmarks. The card: a horizontal gray ramp, a vertical one, concentric
// circles, fine lines of one to four pixels, a checkerboard and (24 bits,
// Q0) colour bars.
//
//   make_testcard WIDTH HEIGHT BITS OUT.bmp      BITS: 1, 4, 8 or 24
//   make_testcard WIDTH HEIGHT q0 OUT.q0         also writes OUT.fal
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;

struct Rgb {
    uint8_t red, green, blue;
};

uint8_t toByte(double value)
{
    if (value < 0)
        return 0;
    if (value > 255)
        return 255;
    return static_cast<uint8_t>(value + 0.5);
}

// The card at (x, y) of a width x height picture, top row first.
Rgb cardPixel(int x, int y, int width, int height, bool colour)
{
    double u = (x + 0.5) / width;
    double v = (y + 0.5) / height;
    // Top band: ramp from black to white, left to right.
    if (v < 0.15)
        return {toByte(255 * u), toByte(255 * u), toByte(255 * u)};
    // Bottom band: colour bars, or eight gray steps.
    if (v > 0.85) {
        static const Rgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
        int bar = static_cast<int>(u * 8);
        if (colour)
            return bars[bar];
        uint8_t level = toByte(255.0 * (7 - bar) / 7);
        return {level, level, level};
    }
    // Left strip: ramp from white to black, top to bottom.
    if (u < 0.1) {
        uint8_t level = toByte(255 * (1 - (v - 0.15) / 0.7));
        return {level, level, level};
    }
    // Right strip: fine vertical lines of 1, 2, 3 and 4 pixels.
    if (u > 0.9) {
        int column = x - static_cast<int>(0.9 * width);
        int pattern = (y * 4 / height) + 1;
        bool dark = (column / pattern) % 2 == 0;
        return dark ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    }
    // Centre: concentric circles over a checkerboard corner.
    double cx = width / 2.0;
    double cy = height / 2.0;
    double r = std::hypot(x - cx, (y - cy)) / (0.35 * std::min(width, height));
    if (r < 1) {
        double level = 127.5 + 127.5 * std::cos(r * 6 * PI);
        return {toByte(level), toByte(level), toByte(level * (colour ? 0.8 : 1))};
    }
    bool square = ((x * 16 / width) + (y * 16 / height)) % 2 == 0;
    uint8_t level = square ? 200 : 90;
    return {level, level, level};
}

uint8_t grayOf(Rgb c)
{
    return static_cast<uint8_t>((2 * c.red + 5 * c.green + c.blue) >> 3);
}

void putLe(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

bool writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// Palette pictures hold grays only: 2, 16 or 256 evenly spread levels.
bool writeBmp(const std::string& name, int width, int height, int bits)
{
    size_t entries = bits == 24 ? 0 : (size_t{1} << bits);
    size_t headerBytes = 54 + 4 * entries;
    size_t w = static_cast<size_t>(width);
    size_t lineBytes = ((bits == 24 ? 3 * w : (w * static_cast<size_t>(bits) + 7) / 8) + 3) / 4 * 4;
    std::vector<uint8_t> bmp(headerBytes);
    bmp[0] = 'B';
    bmp[1] = 'M';
    putLe(bmp, 2, static_cast<uint32_t>(headerBytes + lineBytes * static_cast<size_t>(height)), 4);
    putLe(bmp, 10, static_cast<uint32_t>(headerBytes), 4);
    putLe(bmp, 14, 40, 4);
    putLe(bmp, 18, static_cast<uint32_t>(width), 4);
    putLe(bmp, 22, static_cast<uint32_t>(height), 4);
    putLe(bmp, 26, 1, 2);
    putLe(bmp, 28, static_cast<uint32_t>(bits), 2);
    putLe(bmp, 34, static_cast<uint32_t>(lineBytes * static_cast<size_t>(height)), 4);
    putLe(bmp, 46, static_cast<uint32_t>(entries), 4);
    for (size_t i = 0; i < entries; ++i) {
        uint8_t level = static_cast<uint8_t>(i * 255 / (entries - 1));
        bmp[54 + 4 * i] = bmp[55 + 4 * i] = bmp[56 + 4 * i] = level;
    }

    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bmp.data(), 1, bmp.size(), file) == bmp.size();
    std::vector<uint8_t> line(lineBytes);
    for (int stored = 0; stored < height && ok; ++stored) {
        int y = height - 1 - stored;  // bottom line first
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < width; ++x) {
            Rgb c = cardPixel(x, y, width, height, bits == 24);
            size_t ux = static_cast<size_t>(x);
            if (bits == 24) {
                line[3 * ux] = c.blue;
                line[3 * ux + 1] = c.green;
                line[3 * ux + 2] = c.red;
                continue;
            }
            unsigned index = (grayOf(c) * (static_cast<unsigned>(entries) - 1) + 127) / 255;
            if (bits == 8)
                line[ux] = static_cast<uint8_t>(index);
            else if (bits == 4)
                line[ux / 2] = static_cast<uint8_t>(line[ux / 2] | (index << (ux % 2 ? 0 : 4)));
            else
                line[ux / 8] = static_cast<uint8_t>(line[ux / 8] | (index << (7 - ux % 8)));
        }
        ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    }
    return std::fclose(file) == 0 && ok;
}

bool writeQ0(const std::string& name, int width, int height)
{
    std::vector<uint8_t> q0;
    q0.reserve(3 * static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb c = cardPixel(x, y, width, height, true);
            q0.insert(q0.end(), {c.red, c.green, c.blue});
        }
    }
    std::string base = name.substr(0, name.rfind('.'));
    std::string fal = "make_testcard\r\n" + std::to_string(width) + " " + std::to_string(height) + "\r\n";
    return writeFile(name, q0) && writeFile(base + ".fal", std::vector<uint8_t>(fal.begin(), fal.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_testcard WIDTH HEIGHT BITS|q0 OUT\n");
        return 1;
    }
    int width = std::atoi(argv[1]);
    int height = std::atoi(argv[2]);
    std::string kind = argv[3];
    std::string name = argv[4];
    if (width < 1 || width > 32767 || height < 1 || height > 32767) {
        std::fprintf(stderr, "make_testcard: sides from 1 to 32767\n");
        return 1;
    }
    bool ok = false;
    if (kind == "q0")
        ok = writeQ0(name, width, height);
    else if (kind == "1" || kind == "4" || kind == "8" || kind == "24")
        ok = writeBmp(name, width, height, std::atoi(kind.c_str()));
    else {
        std::fprintf(stderr, "make_testcard: BITS is 1, 4, 8, 24 or q0\n");
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "make_testcard: cannot write %s\n", name.c_str());
        return 1;
    }
    return 0;
}
