#include "tone/dither_methods.h"

#include "tone/dither.h"
#include "tone/dither_tables.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

namespace dithra {

namespace {

// Levels and errors are counted in sixteenths of a gray level, so that
// small errors still give shares and the linear-light table keeps some
// precision in the shadows.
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

// The first one or two taps are the pixels ahead in the row (dy 0, dx 1
// and 2), the rest lie in the rows below. carriesAll: the pixel below also
// takes what the rounded-down divisions leave, so that the shares add up
// to the whole error (below, not along the row: the next pixel along waits
// for its share, and the remainder needs every share first).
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
constexpr Kernel<12> JJN{{{{1, 0, 7}, {2, 0, 5},
                              {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3},
                              {-2, 2, 1}, {-1, 2, 3}, {0, 2, 5}, {1, 2, 3}, {2, 2, 1}}},
                            48, true, true};
constexpr Kernel<12> STUCKI{{{{1, 0, 8}, {2, 0, 4},
                             {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2},
                             {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4}, {1, 2, 2}, {2, 2, 1}}},
                           42, true, true};

template <const auto& K>
constexpr int weightAhead(int dx)
{
    for (const Tap& tap : K.taps)
        if (tap.dy == 0 && tap.dx == dx)
            return tap.weight;
    return 0;
}

// A share is weight x error / divisor in fixed point: the error times
// weight x SHARE_SCALE / divisor (rounded to the nearest whole number),
// shifted down by SHARE_BITS, rounded toward minus infinity. A multiply
// and a shift, the same on every host; where the rounding makes a share
// short of the exact fraction, the remainder carries the difference, so
// nothing is lost. The products stay far inside 32 bits: every pixel
// receives a weighted mean of earlier errors (the weights add up to one),
// so no error leaves the range of about -2048 to 2048 sixteenths.
constexpr int SHARE_BITS = 16;
constexpr int SHARE_SCALE = 1 << SHARE_BITS;

constexpr int shareFactor(int divisor, int weight)
{
    return (weight * SHARE_SCALE + divisor / 2) / divisor;
}

template <int DIVISOR, int WEIGHT>
constexpr int shareOf(int error)
{
    return (error * shareFactor(DIVISOR, WEIGHT)) >> SHARE_BITS;
}

// The distinct weights of a kernel's taps in the rows below, each share
// worked out once per pixel; no kernel here has more than four.
constexpr size_t MAX_WEIGHTS = 4;

struct BelowWeights {
    int weight[MAX_WEIGHTS] = {};
    size_t count = 0;
};

template <const auto& K>
constexpr BelowWeights belowWeights()
{
    BelowWeights weights;
    for (const Tap& tap : K.taps) {
        if (tap.dy == 0)
            continue;
        bool known = false;
        for (size_t w = 0; w < weights.count; ++w)
            known = known || weights.weight[w] == tap.weight;
        if (!known)
            weights.weight[weights.count++] = tap.weight;
    }
    return weights;
}

template <const auto& K>
constexpr size_t weightIndex(int weight)
{
    constexpr BelowWeights weights = belowWeights<K>();
    for (size_t w = 0; w < weights.count; ++w)
        if (weights.weight[w] == weight)
            return w;
    return MAX_WEIGHTS;
}

// The error rows: what the row being scanned and the two below it have
// received; and for each pixel of the row being scanned, its error, its
// share at each weight of the rows below and the remainder its shares
// leave. All are indexed by image column plus ERROR_MARGIN. The shares
// beyond the image's width stay zero, so the cells at the image's edges
// gather shares from inside it only: what would fall outside the image is
// never added anywhere.
constexpr int ERROR_MARGIN = 2;
constexpr int ERROR_ROWS = 3;
constexpr size_t ERROR_ROW_LENGTH = CANVAS_WIDTH + 2 * ERROR_MARGIN;

// Sixteen bits are enough for every error, share and sum of shares (the
// range is about -2048 to 2048), and let the loops over a row handle
// eight at a time.
using ErrorRow = std::array<int16_t, ERROR_ROW_LENGTH>;

struct ErrorRows {
    std::array<ErrorRow, ERROR_ROWS> received{};
    ErrorRow errors{};
    std::array<ErrorRow, MAX_WEIGHTS> shares{};
    ErrorRow remainders{};
    int current = 0;  // received[current] belongs to the row being scanned
};

int16_t* fromMargin(ErrorRow& row)
{
    return row.data() + ERROR_MARGIN;
}

// The row below becomes the current one; the freed row starts empty.
void advanceErrorRows(ErrorRows& rows)
{
    rows.received[static_cast<size_t>(rows.current)].fill(0);
    rows.current = (rows.current + 1) % ERROR_ROWS;
}

// The scan: each pixel of the row in turn, its value the gray level plus
// what it received, plus the shares of the one or two pixels before it
// along the scan, carried in hand. Only this chain is serial; the errors
// are kept, and their shares for the rows below worked out afterwards.
template <const auto& K, int STEP>
void scanRow(uint8_t* pixels, ErrorRows& rows, const uint16_t* levels, int first, int last)
{
    constexpr int nextWeight = weightAhead<K>(1);
    constexpr int afterNextWeight = weightAhead<K>(2);
    constexpr int nextFactor = shareFactor(K.divisor, nextWeight);
    constexpr int whiteTimesNextFactor = FIXED_WHITE * nextFactor;
    const int16_t* received = fromMargin(rows.received[static_cast<size_t>(rows.current)]);
    int16_t* errors = fromMargin(rows.errors);
    int next = 0;
    int afterNext = 0;
    for (int i = first; i != last + STEP; i += STEP) {
        const int value = levels[pixels[i]] + received[i] + next;
        // All ones when white; no branch, since a dither's pattern is what
        // a branch predictor cannot learn.
        const int white = -static_cast<int>(value >= FIXED_THRESHOLD);
        pixels[i] = static_cast<uint8_t>(white & 255);
        const int error = value - (white & FIXED_WHITE);
        errors[i] = static_cast<int16_t>(error);
        // The next pixel's share, error x factor, is worked out as value x
        // factor less white x factor, so the multiplication need not wait
        // for the comparison: the chain from pixel to pixel is one
        // multiplication and three additions long.
        next = afterNext + ((value * nextFactor - (white & whiteTimesNextFactor)) >> SHARE_BITS);
        afterNext = shareOf<K.divisor, afterNextWeight>(error);
    }
}

// Each pixel's share at each weight of the rows below, and the remainder
// that all its shares leave of its error: loops without a chain.
template <const auto& K>
void shareErrors(ErrorRows& rows, int width)
{
    constexpr BelowWeights weights = belowWeights<K>();
    const int16_t* errors = fromMargin(rows.errors);
    [&]<size_t... W>(std::index_sequence<W...>) {
        auto shareAt = [&]<size_t I>() {
            int16_t* shares = fromMargin(rows.shares[I]);
            for (int i = 0; i < width; ++i)
                shares[i] = static_cast<int16_t>(shareOf<K.divisor, weights.weight[I]>(errors[i]));
        };
        (shareAt.template operator()<W>(), ...);
    }(std::make_index_sequence<weights.count>{});
    if constexpr (K.carriesAll) {
        int16_t* remainders = fromMargin(rows.remainders);
        const int16_t* shares[MAX_WEIGHTS];
        for (size_t w = 0; w < MAX_WEIGHTS; ++w)
            shares[w] = fromMargin(rows.shares[w]);
        for (int i = 0; i < width; ++i) {
            int given = shareOf<K.divisor, weightAhead<K>(1)>(errors[i]) +
                        shareOf<K.divisor, weightAhead<K>(2)>(errors[i]);
            [&]<size_t... T>(std::index_sequence<T...>) {
                ((given += K.taps[T].dy == 0 ? 0 : shares[weightIndex<K>(K.taps[T].weight)][i]), ...);
            }(std::make_index_sequence<K.taps.size()>{});
            remainders[i] = static_cast<int16_t>(errors[i] - given);
        }
    }
}

// The shares one cell j of row dy below receives from the row just
// scanned: from the pixel dx along the scan before it, for each tap.
template <const auto& K, int STEP, int DY, size_t... T>
int gatherShares(const int16_t* const* shares, int j, std::index_sequence<T...>)
{
    auto shareFrom = [&]<size_t I>() {
        constexpr Tap tap = K.taps[I];
        if constexpr (tap.dy == DY)
            return shares[weightIndex<K>(tap.weight)][j - STEP * tap.dx];
        else
            return 0;
    };
    return (shareFrom.template operator()<T>() + ...);
}

// The spread: every cell of the image's width in the rows below gathers
// its shares, a loop of additions without a chain from cell to cell.
template <const auto& K, int STEP>
void spreadRow(ErrorRows& rows, int width)
{
    constexpr auto taps = std::make_index_sequence<K.taps.size()>{};
    const int16_t* shares[MAX_WEIGHTS];
    for (size_t w = 0; w < MAX_WEIGHTS; ++w)
        shares[w] = fromMargin(rows.shares[w]);
    const int16_t* remainders = fromMargin(rows.remainders);
    int16_t* below = fromMargin(rows.received[static_cast<size_t>((rows.current + 1) % ERROR_ROWS)]);
    int16_t* twoBelow = fromMargin(rows.received[static_cast<size_t>((rows.current + 2) % ERROR_ROWS)]);
    for (int j = 0; j < width; ++j) {
        int share = gatherShares<K, STEP, 1>(shares, j, taps);
        if constexpr (K.carriesAll)
            share += remainders[j];
        below[j] = static_cast<int16_t>(below[j] + share);
    }
    for (int j = 0; j < width; ++j)
        twoBelow[j] = static_cast<int16_t>(twoBelow[j] + gatherShares<K, STEP, 2>(shares, j, taps));
}

template <const auto& K>
void diffuseCanvas(GrayCanvas& canvas, const Geometry& geometry, bool linearLight, ProgressSink& progress)
{
    const uint16_t* levels = fixedLevels(linearLight);
    ErrorRows rows;  // 13 kilobytes, on the stack: nothing to allocate
    const int width = geometry.imageWidth;
    for (unsigned row = 0; row < geometry.imageHeight; ++row) {
        const unsigned y = geometry.offsetY + row;
        reportProgress(progress, y);
        uint8_t* pixels = canvas.rows[y].data() + geometry.offsetX;
        if (K.serpentine && row % 2 == 1) {
            scanRow<K, -1>(pixels, rows, levels, width - 1, 0);
            shareErrors<K>(rows, width);
            spreadRow<K, -1>(rows, width);
        } else {
            scanRow<K, 1>(pixels, rows, levels, 0, width - 1);
            shareErrors<K>(rows, width);
            spreadRow<K, 1>(rows, width);
        }
        advanceErrorRows(rows);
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

// The methods as the table calls them. The classic diffusion works in the
// gray levels only, and the ordered ones compare each pixel with its
// threshold: neither takes linear light.
void ditherClassicMethod(GrayCanvas& canvas, const Geometry& geometry, bool, ProgressSink& progress)
{
    ditherClassic(canvas, geometry, progress);
}

void ditherFloydSteinberg(GrayCanvas& canvas, const Geometry& geometry, bool linearLight, ProgressSink& progress)
{
    diffuseCanvas<FLOYD_STEINBERG>(canvas, geometry, linearLight, progress);
}

void ditherAtkinson(GrayCanvas& canvas, const Geometry& geometry, bool linearLight, ProgressSink& progress)
{
    diffuseCanvas<ATKINSON>(canvas, geometry, linearLight, progress);
}

void ditherJjn(GrayCanvas& canvas, const Geometry& geometry, bool linearLight, ProgressSink& progress)
{
    diffuseCanvas<JJN>(canvas, geometry, linearLight, progress);
}

void ditherStucki(GrayCanvas& canvas, const Geometry& geometry, bool linearLight, ProgressSink& progress)
{
    diffuseCanvas<STUCKI>(canvas, geometry, linearLight, progress);
}

void ditherBayer(GrayCanvas& canvas, const Geometry& geometry, bool, ProgressSink& progress)
{
    thresholdCanvas(canvas, geometry, BAYER_MASK, BAYER_SIDE, progress);
}

void ditherBlueNoise(GrayCanvas& canvas, const Geometry& geometry, bool, ProgressSink& progress)
{
    thresholdCanvas(canvas, geometry, BLUE_NOISE_MASK, BLUE_NOISE_SIDE, progress);
}

constexpr DitherMethod METHODS[] = {
    {"classic", "dithra's own error diffusion", false, ditherClassicMethod},
    {"fs", "Floyd-Steinberg", true, ditherFloydSteinberg},
    {"atkinson", "Atkinson", true, ditherAtkinson},
    {"jjn", "Jarvis-Judice-Ninke", true, ditherJjn},
    {"stucki", "Stucki", true, ditherStucki},
    {"bayer", "8 x 8 ordered (Bayer)", false, ditherBayer},
    {"blue", "blue-noise mask", false, ditherBlueNoise},
};

constexpr char lowerLetter(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// What -d can take as a name: lower-case letters, digits and inner hyphens.
constexpr bool isPlainName(std::string_view name)
{
    if (name.empty() || name.front() == '-' || name.back() == '-')
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// Printable ASCII: the titles go to any console, code page 932 included.
constexpr bool isPlainTitle(std::string_view title)
{
    if (title.empty())
        return false;
    for (char c : title)
        if (c < ' ' || c > '~')
            return false;
    return true;
}

// Names are matched by folding the typed letters to lower case, each names
// one row, and a name that ended in "-linear" would be taken for another
// method in linear light.
constexpr bool rowsAreWellFormed()
{
    for (size_t i = 0; i < std::size(METHODS); ++i) {
        const DitherMethod& method = METHODS[i];
        if (!isPlainName(method.name) || method.name.ends_with("-linear") || !isPlainTitle(method.title) ||
            method.dither == nullptr)
            return false;
        for (size_t j = 0; j < i; ++j)
            if (METHODS[j].name == method.name)
                return false;
    }
    return true;
}

static_assert(rowsAreWellFormed());
// The settings' default, 0, is the classic diffusion, and every row's
// position fits ConversionSettings::ditherMethod.
static_assert(METHODS[0].name == "classic");
static_assert(std::size(METHODS) <= 256);

} // namespace

const std::span<const DitherMethod> DITHER_METHODS{METHODS};

const DitherMethod* findDitherMethod(std::string_view name)
{
    for (const DitherMethod& method : METHODS) {
        if (method.name.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = lowerLetter(name[i]) == method.name[i];
        if (same)
            return &method;
    }
    return nullptr;
}

void ditherCanvas(const ConversionSettings& settings, GrayCanvas& canvas, const Geometry& geometry,
                  ProgressSink& progress)
{
    METHODS[settings.ditherMethod].dither(canvas, geometry, settings.linearLight, progress);
}

} // namespace dithra
