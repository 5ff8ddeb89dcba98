// make_dither_tables: writes src/tone/dither_tables.h, the two fixed tables
// of the -d methods, so that the program itself does no floating point and
// every host dithers alike:
//   - BLUE_NOISE_RANK, a 64 x 64 threshold mask of blue noise made by
//     Ulichney's void-and-cluster method on a torus (so that the tiles
//     meet without a seam): an initial pattern of scattered points is
//     relaxed by moving its tightest cluster into its largest void until
//     nothing moves; then the points are ranked, removing the tightest
//     clusters one by one for the ranks below the pattern's count, and
//     filling the largest voids one by one for the ranks above it;
//   - LINEAR_LEVEL16, each gray level's linear intensity (the sRGB curve)
//     in sixteenths of a level, 0 to 4080.
//
//   make_dither_tables OUT.h
//
// The energies are integers (a Gaussian of sigma 1.5 scaled to 2^20) and
// ties go to the first position in row order, so the output depends on
// nothing but this file.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int SIDE = 64;
constexpr int CELLS = SIDE * SIDE;
// Ulichney's choice: wide enough to see a cluster, narrow enough to keep
// the mask's fine grain.
constexpr double SIGMA = 1.5;
constexpr double KERNEL_SCALE = 1 << 20;
// A tenth of the cells start as points: sparse enough that they relax
// into an even pattern quickly.
constexpr int INITIAL_POINTS = CELLS / 10;
constexpr int LEVELS = 256;
constexpr int LINEAR_WHITE = 255 * 16;

struct Field {
    std::vector<int64_t> kernel = std::vector<int64_t>(CELLS);  // by toroidal offset
    std::vector<uint8_t> point = std::vector<uint8_t>(CELLS);
    std::vector<int64_t> energy = std::vector<int64_t>(CELLS);
};

int wrapped(int d) { return d < SIDE - d ? d : SIDE - d; }

void buildKernel(Field& field)
{
    for (int dy = 0; dy < SIDE; ++dy)
        for (int dx = 0; dx < SIDE; ++dx) {
            double r2 = wrapped(dx) * wrapped(dx) + wrapped(dy) * wrapped(dy);
            field.kernel[static_cast<size_t>(dy * SIDE + dx)] =
                static_cast<int64_t>(std::lround(KERNEL_SCALE * std::exp(-r2 / (2 * SIGMA * SIGMA))));
        }
}

// Adds (sign 1) or removes (sign -1) the point at cell's influence.
void spread(Field& field, int cell, int sign)
{
    const int cx = cell % SIDE;
    const int cy = cell / SIDE;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            int offset = ((y - cy + SIDE) % SIDE) * SIDE + (x - cx + SIDE) % SIDE;
            field.energy[static_cast<size_t>(y * SIDE + x)] += sign * field.kernel[static_cast<size_t>(offset)];
        }
}

void setPoint(Field& field, int cell, bool on)
{
    field.point[static_cast<size_t>(cell)] = on ? 1 : 0;
    spread(field, cell, on ? 1 : -1);
}

// The point with the most energy around it.
int tightestCluster(const Field& field)
{
    int best = -1;
    for (int cell = 0; cell < CELLS; ++cell)
        if (field.point[static_cast<size_t>(cell)] &&
            (best < 0 || field.energy[static_cast<size_t>(cell)] > field.energy[static_cast<size_t>(best)]))
            best = cell;
    return best;
}

// The empty cell with the least energy around it.
int largestVoid(const Field& field)
{
    int best = -1;
    for (int cell = 0; cell < CELLS; ++cell)
        if (!field.point[static_cast<size_t>(cell)] &&
            (best < 0 || field.energy[static_cast<size_t>(cell)] < field.energy[static_cast<size_t>(best)]))
            best = cell;
    return best;
}

// A fixed linear congruential sequence (Knuth's MMIX constants).
uint64_t nextRandom(uint64_t& state)
{
    state = state * 6364136223846793005u + 1442695040888963407u;
    return state >> 33;
}

std::vector<int> makeRanks()
{
    Field field;
    buildKernel(field);
    uint64_t seed = 1;
    for (int placed = 0; placed < INITIAL_POINTS;) {
        int cell = static_cast<int>(nextRandom(seed) % CELLS);
        if (field.point[static_cast<size_t>(cell)])
            continue;
        setPoint(field, cell, true);
        ++placed;
    }
    for (;;) {
        int cluster = tightestCluster(field);
        setPoint(field, cluster, false);
        int gap = largestVoid(field);
        setPoint(field, gap, true);
        if (gap == cluster)
            break;
    }

    std::vector<int> rank(CELLS, -1);
    Field prototype = field;
    for (int count = INITIAL_POINTS; count > 0; --count) {
        int cluster = tightestCluster(field);
        setPoint(field, cluster, false);
        rank[static_cast<size_t>(cluster)] = count - 1;
    }
    field = prototype;
    // With the kernel covering the whole torus, the largest void of the
    // points is also the tightest cluster of the empty cells, so one rule
    // ranks the second half too.
    for (int count = INITIAL_POINTS; count < CELLS; ++count) {
        int gap = largestVoid(field);
        setPoint(field, gap, true);
        rank[static_cast<size_t>(gap)] = count;
    }
    return rank;
}

int linearLevel16(int level)
{
    double c = level / 255.0;
    double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return static_cast<int>(std::lround(LINEAR_WHITE * linear));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_dither_tables OUT.h\n");
        return 1;
    }
    std::vector<int> rank = makeRanks();
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Made by tools/make_dither_tables.cpp; do not edit. To make it again:\n"
                 "//   build/default/tools/make_dither_tables src/tone/dither_tables.h\n"
                 "// (the test DitherTablesAreCurrent checks that this file is what the\n"
                 "// tool makes).\n"
                 "#pragma once\n\n#include <cstdint>\n\nnamespace dithra {\n\n"
                 "constexpr int BLUE_NOISE_SIDE = %d;\n\n"
                 "// The order in which the cells of the tile turn white as the gray\n"
                 "// rises: a void-and-cluster blue-noise mask, every rank 0 to %d once.\n"
                 "constexpr uint16_t BLUE_NOISE_RANK[BLUE_NOISE_SIDE][BLUE_NOISE_SIDE] = {\n",
                 SIDE, CELLS - 1);
    for (int y = 0; y < SIDE; ++y) {
        std::fprintf(out, "    {");
        for (int x = 0; x < SIDE; ++x)
            std::fprintf(out, "%s%d", x == 0 ? "" : (x % 16 == 0 ? ",\n     " : ", "), rank[static_cast<size_t>(y * SIDE + x)]);
        std::fprintf(out, "},\n");
    }
    std::fprintf(out, "};\n\n"
                      "// Linear intensity of each gray level (the sRGB curve), in sixteenths\n"
                      "// of a level: 0 for black, %d for white.\n"
                      "constexpr uint16_t LINEAR_LEVEL16[%d] = {\n", LINEAR_WHITE, LEVELS);
    for (int level = 0; level < LEVELS; ++level)
        std::fprintf(out, "%s%d%s", level % 16 == 0 ? "    " : "", linearLevel16(level),
                     level == LEVELS - 1 ? "\n" : (level % 16 == 15 ? ",\n" : ", "));
    std::fprintf(out, "};\n\n} // namespace dithra\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
