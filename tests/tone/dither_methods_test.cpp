// The -d methods on small canvases: the weights of each diffusion worked
// out by hand on the first pixels it visits, the serpentine scan, the whole
// error carried, the ordered patterns on flat levels, the blue-noise mask's
// own properties, and that every method decides exactly the placed image.
#include "tone/dither_methods.h"

#include "tone/dither.h"
#include "support/dot_recorder.h"
#include "support/placed_canvas.h"
#include "tone/dither_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace dithra::test {

namespace {

// A method of the table, by the name -d takes, in linear light or not.
struct NamedMethod {
    std::string name;  // as -d takes it, "-linear" included
    std::string_view row;
    bool linearLight;
};

const NamedMethod FS = {"fs", "fs", false};
const NamedMethod ATKINSON = {"atkinson", "atkinson", false};
const NamedMethod JJN = {"jjn", "jjn", false};
const NamedMethod STUCKI = {"stucki", "stucki", false};
const NamedMethod FS_LINEAR = {"fs-linear", "fs", true};
const NamedMethod JJN_LINEAR = {"jjn-linear", "jjn", true};
const NamedMethod BAYER = {"bayer", "bayer", false};
const NamedMethod BLUE = {"blue", "blue", false};

// Every method but the classic diffusion (the first row, which leaves the
// last row and column to the packing), and each that spreads an error in
// linear light too: what every row added to the table must hold.
std::vector<NamedMethod> deciderMethods()
{
    std::vector<NamedMethod> methods;
    for (const DitherMethod& method : DITHER_METHODS.subspan(1)) {
        methods.push_back({std::string(method.name), method.name, false});
        if (method.spreadsError)
            methods.push_back({std::string(method.name) + "-linear", method.name, true});
    }
    return methods;
}

const std::vector<NamedMethod> ALL_METHODS = deciderMethods();

std::string run(const NamedMethod& method, Placed& placed)
{
    const DitherMethod* row = findDitherMethod(method.row);
    if (row == nullptr) {
        ADD_FAILURE() << "no method " << method.row << " in the table";
        return {};
    }
    DotRecorder progress;
    row->dither(placed.canvas, placed.geometry, method.linearLight, progress);
    return progress.dots;
}

unsigned whiteCount(Placed& placed)
{
    unsigned count = 0;
    for (unsigned y = 0; y < placed.geometry.imageHeight; ++y)
        for (unsigned x = 0; x < placed.geometry.imageWidth; ++x)
            count += placed.at(x, y) == 255;
    return count;
}

} // namespace

// An 8 x 8 image of black with the listed pixels; the probe becomes white
// only if it received what the hand computation says. In sixteenths of a
// level, a pixel of 127 is 2032 and black, and its whole error is 2032;
// white needs 2048 (the threshold 128).
struct WeightCase {
    const char* what;
    const NamedMethod* method;
    std::vector<Pixel> pixels;
    Pixel probe;             // its level before
    uint8_t probeAfter;
};

void PrintTo(const WeightCase& c, std::ostream* os) { *os << c.method->name << ": " << c.what; }

class DitherMethodWeights : public ::testing::TestWithParam<WeightCase> {};

TEST_P(DitherMethodWeights, ProbeTurnsAsWorkedOutByHand)
{
    const WeightCase& c = GetParam();
    std::vector<Pixel> pixels = c.pixels;
    pixels.push_back(c.probe);
    Placed placed(3, 5, 8, 8, 0, pixels);
    run(*c.method, placed);
    EXPECT_EQ(placed.at(c.probe.x, c.probe.y), c.probeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DitherMethodWeights,
    ::testing::Values(
        // 7/16 of 2032 is 889: 16 x 73 + 889 = 2057, 16 x 72 + 889 = 2041.
        WeightCase{"right neighbour gets 7/16", &FS, {{0, 0, 127}}, {1, 0, 73}, 255},
        WeightCase{"right neighbour gets 7/16 (just short)", &FS, {{0, 0, 127}}, {1, 0, 72}, 0},
        // The remainder the rounded-down shares leave goes to the pixel
        // below. A 1 at (6, 0) gives (7, 0) 7 and (7, 1) 1; then (7, 0),
        // 16 x 12 + 7 = 199, black, gives (7, 1) 62 (5/16) and leaves 1 of
        // 87 + 37 + 62 + 12; row 1 starts at (7, 1): 16 x 124 + 1 + 62 + 1
        // = 2048 is white (2047, black, with the remainder lost).
        WeightCase{"the remainder is carried below", &FS, {{6, 0, 1}, {7, 0, 12}}, {7, 1, 124}, 255},
        WeightCase{"the remainder is carried below (just short)", &FS, {{6, 0, 1}, {7, 0, 12}}, {7, 1, 123}, 0},
        // The same for a negative error: 16 x 139 + 7 = 2231 is white, its
        // error -1849; the shares -809, -347, -578 and -116 leave 1, so
        // (7, 1) gets 1 - 578 + 1 and 16 x 164 - 576 = 2048 is white.
        WeightCase{"a negative error's remainder is carried", &FS, {{6, 0, 1}, {7, 0, 139}}, {7, 1, 164}, 255},
        WeightCase{"a negative error's remainder (just short)", &FS, {{6, 0, 1}, {7, 0, 139}}, {7, 1, 163}, 0},
        // Row 1 runs right to left: (7, 1) is visited first and its 7/16
        // go to (6, 1), which a left-to-right scan would have visited before.
        WeightCase{"the second row runs right to left", &FS, {{7, 1, 127}}, {6, 1, 73}, 255},
        WeightCase{"the second row runs right to left (just short)", &FS, {{7, 1, 127}}, {6, 1, 72}, 0},
        // The last pixel of the image is decided too.
        WeightCase{"the last pixel is decided (light)", &FS, {}, {7, 7, 128}, 255},
        WeightCase{"the last pixel is decided (dark)", &FS, {}, {7, 7, 127}, 0},
        // Atkinson: an eighth, 254, to each of six; (2, 0) also gets an
        // eighth of (1, 0)'s error of 254, 31: 16 x 111 + 285 = 2061.
        WeightCase{"right neighbour gets 1/8", &ATKINSON, {{0, 0, 127}}, {1, 0, 113}, 255},
        WeightCase{"right neighbour gets 1/8 (just short)", &ATKINSON, {{0, 0, 127}}, {1, 0, 112}, 0},
        WeightCase{"two to the right gets 1/8 and 1/8 of 1/8", &ATKINSON, {{0, 0, 127}}, {2, 0, 111}, 255},
        WeightCase{"two to the right (just short)", &ATKINSON, {{0, 0, 127}}, {2, 0, 110}, 0},
        WeightCase{"every row left to right", &ATKINSON, {{7, 1, 127}}, {6, 1, 127}, 0},
        // Jarvis-Judice-Ninke: 7/48 of 2032 is 296: 16 x 110 + 296 = 2056.
        WeightCase{"right neighbour gets 7/48", &JJN, {{0, 0, 127}}, {1, 0, 110}, 255},
        WeightCase{"right neighbour (just short)", &JJN, {{0, 0, 127}}, {1, 0, 109}, 0},
        // Two to the right: 5/48 of 2032 (211), and 7/48 of (1, 0)'s error
        // of 296 (43): 16 x 113 + 254 = 2062, 16 x 112 + 254 = 2046.
        WeightCase{"two to the right gets 5/48", &JJN, {{0, 0, 127}}, {2, 0, 113}, 255},
        WeightCase{"two to the right (just short)", &JJN, {{0, 0, 127}}, {2, 0, 112}, 0},
        // Stucki: 8/42 of 2032 is 387: 16 x 104 + 387 = 2051.
        WeightCase{"right neighbour gets 8/42", &STUCKI, {{0, 0, 127}}, {1, 0, 104}, 255},
        WeightCase{"right neighbour (just short)", &STUCKI, {{0, 0, 127}}, {1, 0, 103}, 0},
        // In linear light 127 is 866 sixteenths, black, and 7/16 of it is
        // 378; 171 is 1662 and 172 is 1683, so 1662 + 378 = 2040 stays
        // black and 1683 + 378 = 2061 turns white.
        WeightCase{"linear light: the error of a linear 127", &FS_LINEAR, {{0, 0, 127}}, {1, 0, 171}, 0},
        WeightCase{"linear light: the error of a linear 127 (light)", &FS_LINEAR, {{0, 0, 127}}, {1, 0, 172}, 255}));

// With the whole error carried, the faintest flat levels keep their share
// of white (and the lightest their share of black). Inside the frame, away
// from the edges where error leaves the image, the minority pixels of the
// levels 4 to 12 (or 243 to 251) together are within 1.5 % of their exact
// count; shares rounded down with nothing carried for what the rounding
// cuts come out 2 to 5 % off there (a level is only 64 to 192
// sixteenths).
TEST(DitherMethods, WholeErrorKeepsTheShareOfFaintLevels)
{
    constexpr unsigned margin = 32;
    constexpr double windowPixels = (640.0 - 2 * margin) * (200.0 - 2 * margin);
    for (const NamedMethod* method : {&FS, &JJN, &STUCKI}) {
        for (bool dark : {true, false}) {
            double minority = 0;
            double exact = 0;
            for (int step = 4; step <= 12; ++step) {
                const int level = dark ? step : 255 - step;
                Placed placed(0, 0, 640, 200, static_cast<uint8_t>(level));
                run(*method, placed);
                for (unsigned y = margin; y < 200 - margin; ++y)
                    for (unsigned x = margin; x < 640 - margin; ++x)
                        minority += placed.at(x, y) == (dark ? 255 : 0);
                exact += windowPixels * step / 255.0;
            }
            EXPECT_NEAR(minority, exact, 0.015 * exact) << method->name << (dark ? " dark" : " light");
        }
    }
}

// Atkinson carries only 6/8 of the error: dark levels drown, while the
// diffusions that carry it all keep their few white dots.
TEST(DitherMethods, AtkinsonClipsTheShadows)
{
    Placed atkinson(0, 0, 640, 200, 24);
    run(ATKINSON, atkinson);
    EXPECT_EQ(whiteCount(atkinson), 0u);
    Placed fs(0, 0, 640, 200, 24);
    run(FS, fs);
    EXPECT_GT(whiteCount(fs), 11000u);  // 128,000 x 24 / 255 = 12,047
}

// In linear light a gray of 128 is 21.6 % of white's intensity (881 of
// 4080 sixteenths), so about 78.4 % of its pixels are black; 188 is half.
TEST(DitherMethods, LinearLightKeepsTheIntensity)
{
    EXPECT_EQ(LINEAR_LEVEL16[0], 0);
    EXPECT_EQ(LINEAR_LEVEL16[128], 881);
    EXPECT_EQ(LINEAR_LEVEL16[188], 2052);
    EXPECT_EQ(LINEAR_LEVEL16[255], 4080);
    for (int level = 1; level < 256; ++level)
        EXPECT_GT(LINEAR_LEVEL16[level], LINEAR_LEVEL16[level - 1]) << level;
    for (const NamedMethod* method : {&FS_LINEAR, &JJN_LINEAR}) {
        Placed half(0, 0, 640, 200, 128);
        run(*method, half);
        EXPECT_NEAR(whiteCount(half) / 128000.0, 881.0 / 4080, 0.005) << method->name;
        Placed bright(0, 0, 640, 200, 188);
        run(*method, bright);
        EXPECT_NEAR(whiteCount(bright) / 128000.0, 2052.0 / 4080, 0.005) << method->name;
    }
}

// The classic 8 x 8 Bayer matrix, its first two rows as published.
TEST(DitherMethods, BayerMatrixAndItsFlatPatterns)
{
    const unsigned firstRows[2][8] = {{0, 32, 8, 40, 2, 34, 10, 42}, {48, 16, 56, 24, 50, 18, 58, 26}};
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 8; ++x)
            EXPECT_EQ(bayerRank(x, y), firstRows[y][x]) << x << "," << y;

    // White where, with the tile anchored at the canvas's corner (the image
    // starts at column 3, row 5).
    struct Case {
        uint8_t level;
        std::function<bool(unsigned x, unsigned y)> white;  // canvas column and row, mod 8
    };
    const Case cases[] = {
        {0, [](unsigned, unsigned) { return false; }},
        {4, [](unsigned x, unsigned y) { return x == 0 && y == 0; }},             // rank 0 alone
        {64, [](unsigned x, unsigned y) { return x % 2 == 0 && y % 2 == 0; }},    // ranks 0 to 15
        {128, [](unsigned x, unsigned y) { return (x + y) % 2 == 0; }},           // a checkerboard
        {192, [](unsigned x, unsigned y) { return !(x % 2 == 0 && y % 2 == 1); }}, // all but 48 to 63
        {251, [](unsigned x, unsigned y) { return !(x == 0 && y == 7); }},        // all but rank 63
        {255, [](unsigned, unsigned) { return true; }},
    };
    for (const Case& c : cases) {
        Placed placed(3, 5, 40, 24, c.level);
        run(BAYER, placed);
        for (unsigned y = 5; y < 29; ++y)
            for (unsigned x = 3; x < 43; ++x)
                ASSERT_EQ(placed.canvas.rows[y][x], c.white(x % 8, y % 8) ? 255 : 0)
                    << "level " << int(c.level) << " canvas " << x << "," << y;
    }
}

// Over a whole tile every flat level shows the nearest count of white
// that the tile can: round(cells x level / 255).
TEST(DitherMethods, OrderedMasksGiveTheNearestShareOverATile)
{
    for (int level = 0; level < 256; ++level) {
        Placed bayer(0, 0, 8, 8, static_cast<uint8_t>(level));
        run(BAYER, bayer);
        EXPECT_EQ(whiteCount(bayer), std::lround(64.0 * level / 255)) << level;
        Placed blue(0, 0, 64, 64, static_cast<uint8_t>(level));
        run(BLUE, blue);
        EXPECT_EQ(whiteCount(blue), std::lround(4096.0 * level / 255)) << level;
    }
}

// The mask ranks every cell once, and its sparse ends are spread evenly
// on the torus: the first and the last 256 cells (a sixteenth, 4 pixels
// apart on a perfect grid) lie at least 2.8 pixels from each other, the
// first 64 at least 5.6; every 8 x 8 block holds 6 to 10 of the first 512
// cells (8 on average), where a random order gives 2 to 14.
TEST(DitherMethods, BlueNoiseMaskIsAnEvenPermutation)
{
    constexpr int side = BLUE_NOISE_SIDE;
    std::vector<int> seen(side * side, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            ++seen.at(BLUE_NOISE_RANK[y][x]);
    for (int rank = 0; rank < side * side; ++rank)
        ASSERT_EQ(seen[static_cast<size_t>(rank)], 1) << rank;

    auto closest = [&](auto inSet) {
        int best = side * side;
        std::vector<std::pair<int, int>> cells;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (inSet(BLUE_NOISE_RANK[y][x]))
                    cells.push_back({x, y});
        for (size_t i = 0; i < cells.size(); ++i)
            for (size_t j = i + 1; j < cells.size(); ++j) {
                int dx = std::abs(cells[i].first - cells[j].first);
                int dy = std::abs(cells[i].second - cells[j].second);
                dx = std::min(dx, side - dx);
                dy = std::min(dy, side - dy);
                best = std::min(best, dx * dx + dy * dy);
            }
        return best;
    };
    EXPECT_GE(closest([](int rank) { return rank < 64; }), 32);
    EXPECT_GE(closest([](int rank) { return rank < 256; }), 8);
    EXPECT_GE(closest([](int rank) { return rank >= side * side - 256; }), 8);
    for (int by = 0; by < side; by += 8)
        for (int bx = 0; bx < side; bx += 8) {
            int count = 0;
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x)
                    count += BLUE_NOISE_RANK[y][x] < 512;
            EXPECT_GE(count, 6) << bx << "," << by;
            EXPECT_LE(count, 10) << bx << "," << by;
        }
}

// Every method decides exactly the placed image, its last row and column
// included, and touches nothing outside it, wherever it stands.
TEST(DitherMethods, DecideThePlacedImageOnly)
{
    struct Place {
        unsigned left, top, width, height;
    };
    const Place places[] = {{0, 0, 640, 200}, {3, 5, 8, 8}, {631, 191, 9, 9}, {1, 0, 637, 13}};
    for (const NamedMethod& method : ALL_METHODS)
        for (const Place& p : places) {
            Placed placed(p.left, p.top, p.width, p.height, 0);
            for (unsigned y = 0; y < p.height; ++y)
                for (unsigned x = 0; x < p.width; ++x)
                    placed.at(x, y) = static_cast<uint8_t>((x * 37 + y * 11) ^ (x >> 2));
            run(method, placed);
            for (unsigned y = 0; y < 200; ++y)
                for (unsigned x = 0; x < CANVAS_WIDTH; ++x) {
                    const bool inside = x >= p.left && x < p.left + p.width && y >= p.top && y < p.top + p.height;
                    const uint8_t v = placed.canvas.rows[y][x];
                    if (inside)
                        ASSERT_TRUE(v == 0 || v == 255) << method.name << " at " << x << "," << y;
                    else
                        ASSERT_EQ(v, OUTSIDE_SENTINEL) << method.name << " at " << x << "," << y;
                }
        }
}

// One dot for every canvas row of the image that is a multiple of 16, the
// last row included (the classic diffusion never visits it).
TEST(DitherMethods, DotsForEveryRowOfTheImage)
{
    struct Case {
        unsigned top, height;
        size_t dots;
    };
    const Case cases[] = {{10, 180, 11}, {0, 193, 13}, {0, 192, 12}, {17, 8, 0}, {16, 8, 1}};
    for (const NamedMethod& method : ALL_METHODS)
        for (const Case& c : cases) {
            Placed placed(0, c.top, 16, c.height, 100);
            EXPECT_EQ(run(method, placed).size(), c.dots) << method.name << " top " << c.top;
        }
}

// A flat image that is all black or all white stays so.
TEST(DitherMethods, BlackAndWhiteStayThemselves)
{
    for (const NamedMethod& method : ALL_METHODS)
        for (uint8_t level : {uint8_t{0}, uint8_t{255}}) {
            Placed placed(2, 3, 50, 40, level);
            run(method, placed);
            EXPECT_EQ(whiteCount(placed), level == 255 ? 2000u : 0u) << method.name;
        }
}

// The phase runs the row the settings name, in linear light when they say
// so: by default the classic diffusion byte for byte, and every other row
// and -linear its own picture, so no row is wired to another's function
// and the dispatch loses neither the row nor the light.
TEST(DitherMethods, ThePhaseRunsTheRowTheSettingsName)
{
    auto busy = [] {
        Placed placed(3, 5, 120, 60, 0);
        for (unsigned y = 0; y < 60; ++y)
            for (unsigned x = 0; x < 120; ++x)
                placed.at(x, y) = static_cast<uint8_t>((x * 2 + y * 3 + (x * y) % 7) % 256);
        return placed;
    };
    NoProgress progress;
    Placed classic = busy();
    ditherClassic(classic.canvas, classic.geometry, progress);
    Placed byDefault = busy();
    ditherCanvas(ConversionSettings{}, byDefault.canvas, byDefault.geometry, progress);
    expectCanvas(byDefault.canvas, classic.canvas);

    struct Made {
        std::string name;
        GrayCanvas canvas;
    };
    std::vector<Made> made;
    for (size_t row = 0; row < DITHER_METHODS.size(); ++row)
        for (bool linear : {false, true}) {
            if (linear && !DITHER_METHODS[row].spreadsError)
                continue;
            ConversionSettings settings;
            settings.ditherMethod = static_cast<uint8_t>(row);
            settings.linearLight = linear;
            Placed placed = busy();
            ditherCanvas(settings, placed.canvas, placed.geometry, progress);
            made.push_back({std::string(DITHER_METHODS[row].name) + (linear ? "-linear" : ""), placed.canvas});
        }
    for (size_t i = 0; i < made.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(made[i].canvas.rows, made[j].canvas.rows) << made[i].name << " and " << made[j].name;
}

} // namespace dithra::test
