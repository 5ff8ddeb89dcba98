#include "tone/dither.h"

#include "common/console.h"

namespace dithra {

namespace {

// The clamp loses error on purpose: there is no error buffer, the gray
// bytes themselves carry it.
inline int addShare(int level, int share)
{
    int sum = level + share;
    return sum < 0 ? 0 : (sum > 255 ? 255 : sum);
}

// One visited row. The pixel to the right and the one below to the right
// are carried in registers from one pixel to the next, so every canvas
// byte is read once and written once, in the same order of additions
// and clamps as pixel by pixel.
void ditherRow(uint8_t* row, uint8_t* below, unsigned first, unsigned last, int threshold)
{
    int here = row[first];
    int belowHere = below[first];
    for (unsigned x = first; x <= last; ++x) {
        // All ones for a light pixel, else 0, without a branch: the
        // pattern of a dither is what a branch predictor cannot learn.
        // (C++20 shifts negative values arithmetically.)
        const int light = (threshold - 1 - here) >> 31;
        row[x] = static_cast<uint8_t>(light & 255);
        // A quarter of the error truncated toward zero: here / 4 for a dark
        // pixel, -((255 - here) / 4) = here / 4 - 63 for a light one.
        const int errorShare = (here >> 2) - (light & 63);
        here = addShare(row[x + 1], errorShare);
        below[x] = static_cast<uint8_t>(addShare(belowHere, errorShare));
        belowHere = addShare(below[x + 1], errorShare);
    }
    row[last + 1] = static_cast<uint8_t>(here);
    below[last + 1] = static_cast<uint8_t>(belowHere);
}

} // namespace

void ditherCanvas(Platform& platform, GrayCanvas& canvas, const Geometry& geometry,
                  uint8_t threshold)
{
    platform.writeConsole(" Dithering ");
    const unsigned lastVisitedRow = geometry.offsetY + geometry.imageHeight - 2u;
    const unsigned lastVisitedColumn = geometry.offsetX + geometry.imageWidth - 2u;
    for (unsigned y = geometry.offsetY; y <= lastVisitedRow; ++y) {
        writeProgressDot(platform, y);
        ditherRow(canvas.rows[y].data(), canvas.rows[y + 1].data(), geometry.offsetX,
                  lastVisitedColumn, threshold);
    }
    endLine(platform);
}

} // namespace dithra
