#include "tone/dither.h"

#include "core/settings.h"

namespace dithra {

namespace {

// The clamp loses error on purpose: there is no error buffer, the gray
// bytes themselves carry it. Done in arithmetic, without a comparison a
// compiler might turn into a branch (WebAssembly's engines do): a negative
// sum's sign clears it, one above 255 sets every bit below.
constexpr int addShare(int level, int share)
{
    int sum = level + share;
    sum &= ~(sum >> 31);
    sum |= (255 - sum) >> 31;
    return sum & 255;
}

// The threshold, 128, is a multiple of 4, so whether a pixel is light and
// its share (a quarter of its error, truncated toward zero) both follow
// from its level divided by 4, its quarter q: light when q >= 32, share q
// or q - 63. The level to the right then becomes clamp(v + share(q)), and
// the step from one pixel's quarter to the next one's, the chain every
// pixel of a row waits for, is one look-up in a table of (v, q):
// NEXT_QUARTER.
constexpr int QUARTERS = 64;
constexpr int LIGHT_QUARTER = THRESHOLD / 4;
static_assert(THRESHOLD % 4 == 0);

constexpr int shareOfQuarter(int quarter)
{
    return quarter >= LIGHT_QUARTER ? quarter - 63 : quarter;
}

struct QuarterTable {
    uint8_t next[256][QUARTERS];
};

constexpr QuarterTable makeQuarterTable()
{
    QuarterTable table{};
    for (int v = 0; v < 256; ++v)
        for (int q = 0; q < QUARTERS; ++q)
            table.next[v][q] = static_cast<uint8_t>(addShare(v, shareOfQuarter(q)) >> 2);
    return table;
}

constexpr QuarterTable NEXT_QUARTER = makeQuarterTable();

// The pixel to the right and the one below to the right are carried in
// registers from one pixel to the next, so every canvas byte is read once
// and written once, in the same order of additions and clamps as pixel by
// pixel; there is no branch per pixel, since the pattern of a dither is
// what a branch predictor cannot learn.
void ditherRow(uint8_t* row, uint8_t* below, unsigned first, unsigned last)
{
    int quarter = row[first] >> 2;
    int belowHere = below[first];
    int share = 0;
    for (unsigned x = first; x <= last; ++x) {
        const int light = -(quarter >> 5);  // all ones when quarter >= 32
        row[x] = static_cast<uint8_t>(light & 255);
        share = quarter - (light & 63);
        // (after the last pixel the right neighbour is stored whole, below)
        quarter = NEXT_QUARTER.next[row[x + 1]][quarter];
        below[x] = static_cast<uint8_t>(addShare(belowHere, share));
        belowHere = addShare(below[x + 1], share);
    }
    row[last + 1] = static_cast<uint8_t>(addShare(row[last + 1], share));
    below[last + 1] = static_cast<uint8_t>(belowHere);
}

} // namespace

void ditherClassic(GrayCanvas& canvas, const Geometry& geometry, ProgressSink& progress)
{
    const unsigned lastVisitedRow = geometry.offsetY + geometry.imageHeight - 2u;
    const unsigned lastVisitedColumn = geometry.offsetX + geometry.imageWidth - 2u;
    for (unsigned y = geometry.offsetY; y <= lastVisitedRow; ++y) {
        reportProgress(progress, y);
        ditherRow(canvas.rows[y].data(), canvas.rows[y + 1].data(), geometry.offsetX,
                  lastVisitedColumn);
    }
}

} // namespace dithra
