#include "tone/dither_methods.h"

#include "tone/dither.h"
#include "tone/dither_tables.h"

#include <array>
#include <cstddef>

namespace dithra {

namespace {

// Levels and errors are counted in sixteenths of a gray level, so that the
// shares of Floyd-Steinberg's sixteenths are whole and the linear-light
// table keeps some precision in the shadows.
constexpr int FIXED_ONE = 16;
constexpr int FIXED_WHITE = 255 * FIXED_ONE;
constexpr int FIXED_THRESHOLD = THRESHOLD * FIXED_ONE;

struct FixedTable {
    uint16_t level[256];
};

constexpr FixedTable makePlainTable()
{
    FixedTable table{};
    for (int v = 0; v < 256; ++v)
        table.level[v] = static_cast<uint16_t>(v * FIXED_ONE);
    return table;
}

constexpr FixedTable PLAIN_LEVEL16 = makePlainTable();

const uint16_t* fixedLevels(bool linearLight)
{
    return linearLight ? LINEAR_LEVEL16 : PLAIN_LEVEL16.level;
}

// One neighbour that receives weight / divisor of the error: dx along the
// scan (mirrored on right-to-left rows), dy rows further down.
struct Tap {
    int dx;
    int dy;
    int weight;
};

// carriesAll: the share of the first tap (the next pixel along the scan)
// also takes what the truncated divisions leave, so that the shares add
// up to the whole error.
template <size_t N>
struct Kernel {
    std::array<Tap, N> taps;
    int divisor;
    bool carriesAll;
    bool serpentine;
};

constexpr Kernel<4> FLOYD_STEINBERG{{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}}, 16, true, true};
// Six eighths to six neighbours; the other quarter is not carried, which
// keeps the contrast high and lets shadows and highlights clip.
constexpr Kernel<6> ATKINSON{{{{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}}, 8, false, false};
constexpr Kernel<12> JARVIS{{{{1, 0, 7}, {2, 0, 5},
                              {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                              {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}},
                            48, true, true};
constexpr Kernel<12> STUCKI{{{{1, 0, 8}, {2, 0, 4},
                             {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                             {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}},
                           42, true, true};

// Errors waiting for the row being scanned and the two below it, indexed
// by image column plus ERROR_MARGIN: the margins take the shares that
// would fall left or right of the placed image, which are dropped.
constexpr int ERROR_MARGIN = 2;
constexpr int ERROR_ROWS = 3;
constexpr size_t ERROR_ROW_LENGTH = CANVAS_WIDTH + 2 * ERROR_MARGIN;

struct ErrorRows {
    std::array<std::array<int32_t, ERROR_ROW_LENGTH>, ERROR_ROWS> rows{};
    int32_t* row[ERROR_ROWS] = {rows[0].data(), rows[1].data(), rows[2].data()};
};

// The row below becomes the current one; the freed row starts empty.
void advanceErrorRows(ErrorRows& errors)
{
    int32_t* done = errors.row[0];
    errors.row[0] = errors.row[1];
    errors.row[1] = errors.row[2];
    errors.row[2] = done;
    for (size_t i = 0; i < ERROR_ROW_LENGTH; ++i)
        done[i] = 0;
}

// One row, scanned in direction step (1 or -1), from image column first to
// last inclusive; pixels holds the canvas row from the image's left edge.
template <const auto& K, int STEP>
void diffuseRow(uint8_t* pixels, ErrorRows& errors, const uint16_t* levels, int first, int last)
{
    int32_t* rows[ERROR_ROWS] = {errors.row[0] + ERROR_MARGIN, errors.row[1] + ERROR_MARGIN,
                                 errors.row[2] + ERROR_MARGIN};
    for (int i = first; i != last + STEP; i += STEP) {
        const int value = levels[pixels[i]] + rows[0][i];
        const bool white = value >= FIXED_THRESHOLD;
        pixels[i] = white ? 255 : 0;
        const int error = value - (white ? FIXED_WHITE : 0);
        int given = 0;
        for (const Tap& tap : K.taps) {
            const int share = tap.weight * error / K.divisor;
            rows[tap.dy][i + STEP * tap.dx] += share;
            given += share;
        }
        if (K.carriesAll)
            rows[K.taps[0].dy][i + STEP * K.taps[0].dx] += error - given;
    }
}

template <const auto& K>
void diffuseCanvas(GrayCanvas& canvas, const Geometry& geometry, bool linearLight, ProgressSink& progress)
{
    const uint16_t* levels = fixedLevels(linearLight);
    ErrorRows errors;
    const int last = geometry.imageWidth - 1;
    for (unsigned row = 0; row < geometry.imageHeight; ++row) {
        const unsigned y = geometry.offsetY + row;
        reportProgress(progress, y);
        uint8_t* pixels = canvas.rows[y].data() + geometry.offsetX;
        if (K.serpentine && row % 2 == 1)
            diffuseRow<K, -1>(pixels, errors, levels, last, 0);
        else
            diffuseRow<K, 1>(pixels, errors, levels, 0, last);
        advanceErrorRows(errors);
    }
}

struct ThresholdMask {
    uint8_t level[BLUE_NOISE_SIDE][BLUE_NOISE_SIDE];
};

constexpr ThresholdMask makeBayerMask()
{
    ThresholdMask mask{};
    for (unsigned y = 0; y < BAYER_SIDE; ++y)
        for (unsigned x = 0; x < BAYER_SIDE; ++x)
            mask.level[y][x] = thresholdOfRank(bayerRank(x, y), BAYER_SIDE * BAYER_SIDE);
    return mask;
}

constexpr ThresholdMask makeBlueNoiseMask()
{
    ThresholdMask mask{};
    constexpr unsigned cells = BLUE_NOISE_SIDE * BLUE_NOISE_SIDE;
    for (unsigned y = 0; y < BLUE_NOISE_SIDE; ++y)
        for (unsigned x = 0; x < BLUE_NOISE_SIDE; ++x)
            mask.level[y][x] = thresholdOfRank(BLUE_NOISE_RANK[y][x], cells);
    return mask;
}

constexpr ThresholdMask BAYER_MASK = makeBayerMask();
constexpr ThresholdMask BLUE_NOISE_MASK = makeBlueNoiseMask();

// side: a power of two, the mask's tile.
void thresholdCanvas(GrayCanvas& canvas, const Geometry& geometry, const ThresholdMask& mask,
                     unsigned side, ProgressSink& progress)
{
    const unsigned wrap = side - 1;
    const unsigned end = geometry.offsetX + geometry.imageWidth;
    for (unsigned y = geometry.offsetY; y < geometry.offsetY + geometry.imageHeight; ++y) {
        reportProgress(progress, y);
        uint8_t* pixels = canvas.rows[y].data();
        const uint8_t* thresholds = mask.level[y & wrap];
        for (unsigned x = geometry.offsetX; x < end; ++x)
            pixels[x] = pixels[x] >= thresholds[x & wrap] ? 255 : 0;
    }
}

} // namespace

void ditherFloydSteinberg(GrayCanvas& canvas, const Geometry& geometry, bool linearLight,
                          ProgressSink& progress)
{
    diffuseCanvas<FLOYD_STEINBERG>(canvas, geometry, linearLight, progress);
}

void ditherAtkinson(GrayCanvas& canvas, const Geometry& geometry, bool linearLight, ProgressSink& progress)
{
    diffuseCanvas<ATKINSON>(canvas, geometry, linearLight, progress);
}

void ditherJarvis(GrayCanvas& canvas, const Geometry& geometry, bool linearLight, ProgressSink& progress)
{
    diffuseCanvas<JARVIS>(canvas, geometry, linearLight, progress);
}

void ditherStucki(GrayCanvas& canvas, const Geometry& geometry, bool linearLight, ProgressSink& progress)
{
    diffuseCanvas<STUCKI>(canvas, geometry, linearLight, progress);
}

void ditherBayer(GrayCanvas& canvas, const Geometry& geometry, ProgressSink& progress)
{
    thresholdCanvas(canvas, geometry, BAYER_MASK, BAYER_SIDE, progress);
}

void ditherBlueNoise(GrayCanvas& canvas, const Geometry& geometry, ProgressSink& progress)
{
    thresholdCanvas(canvas, geometry, BLUE_NOISE_MASK, BLUE_NOISE_SIDE, progress);
}

void ditherCanvasBy(const ConversionSettings& settings, GrayCanvas& canvas, const Geometry& geometry,
                    ProgressSink& progress)
{
    const bool linear = settings.linearLight;
    switch (settings.ditherMethod) {
    case DitherMethod::CLASSIC: ditherCanvas(canvas, geometry, progress); return;
    case DitherMethod::FLOYD_STEINBERG: ditherFloydSteinberg(canvas, geometry, linear, progress); return;
    case DitherMethod::ATKINSON: ditherAtkinson(canvas, geometry, linear, progress); return;
    case DitherMethod::JARVIS: ditherJarvis(canvas, geometry, linear, progress); return;
    case DitherMethod::STUCKI: ditherStucki(canvas, geometry, linear, progress); return;
    case DitherMethod::BAYER: ditherBayer(canvas, geometry, progress); return;
    case DitherMethod::BLUE_NOISE: ditherBlueNoise(canvas, geometry, progress); return;
    }
}

} // namespace dithra
