// make_photo: writes a photograph-like scene as a 24-bit BMP of 640 x 480,
// to compare the dithering methods on what users convert: a sky that runs
// from a deep blue to a pale haze with soft clouds and a sun near white,
// hills in the middle grays, a person with a shaded face and dark hair in
// a near-black coat whose folds differ by a few levels, a pale table, a
// sign with black lettering, and a little grain as a camera gives.
//
//   make_photo OUT.bmp [WIDTH HEIGHT [SEED]]
//
// At another size the same scene is drawn at that size (the benchmark's
// camera-sized photos), with the grain of SEED: each seed a photo of its
// own. Without them the picture is the 640 x 480 one of old, byte for
// byte.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The scene's own size; every position below is in its pixels.
constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr uint32_t DEFAULT_SEED = 12345;
// A camera's largest pictures, and then some.
constexpr long MAX_SIDE = 20000;

struct Rgb {
    double red, green, blue;
};

uint8_t toByte(double value)
{
    if (value < 0)
        return 0;
    if (value > 255)
        return 255;
    return static_cast<uint8_t>(value + 0.5);
}

double bump(double x, double y, double cx, double cy, double rx, double ry)
{
    double dx = (x - cx) / rx;
    double dy = (y - cy) / ry;
    return std::exp(-(dx * dx + dy * dy));
}

// 5 x 7 letters of the sign, one row of five bits per byte, top row first.
struct Glyph {
    char letter;
    uint8_t rows[7];
};

constexpr Glyph GLYPHS[] = {
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'2', {0x0E, 0x11, 0x01, 0x06, 0x08, 0x10, 0x1F}}, {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
};
constexpr const char* SIGN_TEXT = "DITHRA 200LX";
constexpr int SIGN_X = 400, SIGN_Y = 300, SIGN_SCALE = 3;

bool signInk(int x, int y)
{
    int gx = (x - SIGN_X) / SIGN_SCALE;
    int gy = (y - SIGN_Y) / SIGN_SCALE;
    if (x < SIGN_X || y < SIGN_Y || gy >= 7)
        return false;
    int index = gx / 6;
    int column = gx % 6;
    for (int i = 0; SIGN_TEXT[i]; ++i) {
        if (i != index)
            continue;
        if (column == 5)
            return false;
        for (const Glyph& glyph : GLYPHS)
            if (glyph.letter == SIGN_TEXT[i])
                return (glyph.rows[gy] >> (4 - column)) & 1;
        return false;
    }
    return false;
}

// The scene at (x, y) of its own 640 x 480 pixels, which may fall
// between them.
Rgb scenePixel(double x, double y)
{
    double u = x / double(WIDTH);
    double v = y / double(HEIGHT);
    // Sky and clouds, the sun up on the right.
    Rgb sky{60 + 170 * v * 1.6, 110 + 120 * v * 1.6, 200 + 45 * v * 1.6};
    double cloud = 0.8 * bump(x, y, 150, 70, 90, 22) + 0.7 * bump(x, y, 260, 95, 70, 18) +
                   0.6 * bump(x, y, 480, 60, 110, 20);
    Rgb colour{sky.red + (250 - sky.red) * cloud, sky.green + (250 - sky.green) * cloud,
               sky.blue + (252 - sky.blue) * cloud};
    double sun = std::hypot(x - 560.0, y - 55.0);
    if (sun < 26)
        colour = {255, 252, 240};
    else if (sun < 60)
        colour = {colour.red + (250 - colour.red) * (60 - sun) / 34, colour.green + (245 - colour.green) * (60 - sun) / 34,
                  colour.blue + (230 - colour.blue) * (60 - sun) / 34};
    // Hills: a far ridge, then a nearer, darker one.
    double far = 250 + 25 * std::sin(u * 9.0) + 12 * std::sin(u * 23.0 + 1.0);
    double near = 300 + 30 * std::sin(u * 5.0 + 2.0);
    if (y > far)
        colour = {120 + 0.1 * (y - far), 135 + 0.1 * (y - far), 125};
    if (y > near)
        colour = {70 + 60 * u, 95 + 50 * u, 60 + 30 * u};
    // A pale table across the bottom.
    if (y > 420)
        colour = {225 + 20 * u, 222 + 20 * u, 212 + 20 * u};
    // The sign: a white board with a thin black frame and lettering.
    if (x >= SIGN_X - 8 && x < SIGN_X + 12 * 18 + 4 && y >= SIGN_Y - 8 && y < SIGN_Y + 7 * SIGN_SCALE + 8) {
        bool frame = x < SIGN_X - 6 || x >= SIGN_X + 12 * 18 + 2 || y < SIGN_Y - 6 || y >= SIGN_Y + 7 * SIGN_SCALE + 6;
        colour = frame || signInk(static_cast<int>(x), static_cast<int>(y)) ? Rgb{20, 20, 20} : Rgb{240, 240, 236};
    }
    // The person: a dark coat from the shoulders down, with folds.
    double shoulders = 300 + 0.004 * (x - 220.0) * (x - 220.0);
    if (y > shoulders && std::abs(x - 220.0) < 40 + (y - 300) * 0.9) {
        double fold = 6 * std::sin(x * 0.15 + y * 0.02) + 4 * std::sin(x * 0.05);
        double level = 22 + fold + 10 * bump(x, y, 190, 360, 30, 60);
        colour = {level, level, level + 4};
    }
    // The neck, in the face's shadow.
    if (std::abs(x - 220.0) < 17 && y > 270 && y <= shoulders + 4)
        colour = {150 - 2.0 * (x - 203), 118 - 1.5 * (x - 203), 100 - 1.2 * (x - 203)};
    // Hair, then the face, lit from the upper left.
    double hx = (x - 220.0) / 62, hy = (y - 205.0) / 78;
    if (hx * hx + hy * hy < 1)
        colour = {40, 32, 28};
    double fx = (x - 220.0) / 50, fy = (y - 225.0) / 66;
    double r2 = fx * fx + fy * fy;
    if (r2 < 1 && y > 170) {
        double nz = std::sqrt(1 - r2);
        double light = 0.35 + 0.65 * std::fmax(0.0, -0.45 * fx - 0.35 * fy + 0.82 * nz);
        colour = {235 * light, 190 * light, 165 * light};
        if (bump(x, y, 200, 215, 8, 4) > 0.5 || bump(x, y, 240, 215, 8, 4) > 0.5)
            colour = {30, 25, 25};
        if (bump(x, y, 220, 262, 16, 3) > 0.5)
            colour = {120, 50, 50};
    }
    return colour;
}

void putLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A whole number of the command line within 1 to limit; 0 if it is none.
long sideOf(const char* text, long limit)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    return *end == '\0' && value >= 1 && value <= limit ? value : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: make_photo OUT.bmp [WIDTH HEIGHT [SEED]]\n");
        return 1;
    }
    const long width = argc > 2 ? sideOf(argv[2], MAX_SIDE) : WIDTH;
    const long height = argc > 2 ? sideOf(argv[3], MAX_SIDE) : HEIGHT;
    const long seedArgument = argc > 4 ? sideOf(argv[4], 0x7FFFFFFF) : long{DEFAULT_SEED};
    if (width == 0 || height == 0 || seedArgument == 0) {
        std::fprintf(stderr, "make_photo: sides of 1 to %ld and a seed of 1 or more\n", MAX_SIDE);
        return 1;
    }
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bmp(54 + stride * static_cast<size_t>(height));
    bmp[0] = 'B';
    bmp[1] = 'M';
    putLe(bmp, 2, static_cast<uint32_t>(bmp.size()), 4);
    putLe(bmp, 10, 54, 4);
    putLe(bmp, 14, 40, 4);
    putLe(bmp, 18, static_cast<uint32_t>(width), 4);
    putLe(bmp, 22, static_cast<uint32_t>(height), 4);
    putLe(bmp, 26, 1, 2);
    putLe(bmp, 28, 24, 2);
    // Grain: a fixed sequence, a few levels either way.
    uint32_t seed = static_cast<uint32_t>(seedArgument);
    const double toSceneX = double(WIDTH) / double(width);
    const double toSceneY = double(HEIGHT) / double(height);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            Rgb c = scenePixel(double(x) * toSceneX, double(y) * toSceneY);
            seed = seed * 1664525u + 1013904223u;
            double grain = static_cast<int>(seed >> 29) - 3.5;
            size_t at = 54 + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3;
            bmp[at] = toByte(c.blue + grain);
            bmp[at + 1] = toByte(c.green + grain);
            bmp[at + 2] = toByte(c.red + grain);
        }
    FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bmp.data(), 1, bmp.size(), out) != bmp.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
