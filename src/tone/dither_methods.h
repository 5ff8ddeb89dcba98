// The dithering methods -d chooses from, one row each in DITHER_METHODS:
// the name -d takes, a few words on what it is, whether it spreads an error
// (only such a method can spread it in linear light, -linear) and the
// function that dithers the canvas. The command line, --help, the browser
// page and the scripts that compare the methods all read this table; adding
// a method is its function and its row.
//
// The first row is the classic diffusion (tone/dither.h), the program's
// own and the default. Every other method works in place on the placed
// image of the canvas, after the optional sharpening, and unlike the
// classic one decides every pixel of it, its last row and column included:
// each pixel becomes 0 or 255, nothing outside the placed image is read or
// written.
//
// - Error diffusion with an error buffer: a pixel's error is measured in
//   sixteenths of a gray level and spread in fixed point (a multiply and a
//   shift per share, the same on every host); what the rounding of the
//   shares leaves goes to the pixel below, so the whole error is carried.
//   Shares that would fall outside the placed image are dropped (there is
//   no pixel there to show them). Floyd-Steinberg, Jarvis-Judice-Ninke and
//   Stucki scan serpentine (each row in the other direction from the one
//   above, the first row left to right); Atkinson scans every row left to
//   right and, by design, spreads only 6/8 of the error.
// - Ordered thresholds: an 8 x 8 Bayer matrix, or a 64 x 64 blue-noise
//   mask (tone/dither_tables.h), tiled from the canvas's top-left corner
//   so that flat areas give the same byte pattern across the frame.
//
// All arithmetic is integer; the fixed tables come from the repository.
//
// The plain threshold of -b is no row here: -b does not choose a method
// but drops the dithering phase (no " Dithering " line at all), whatever
// -d says before or after it, and the packing's threshold then decides
// every pixel (tone/bit_packing.h). A row for it would need a name -d must
// refuse and a function that is never called.
#pragma once

#include "core/buffers.h"
#include "core/progress.h"
#include "core/settings.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace dithra {

// Dithers the placed image of the canvas in place. linearLight: the gray
// levels are turned into linear intensity before the error is measured
// and spread (asked only of a method that spreads an error). One dot for
// every canvas row of the placed image that is a multiple of 16 (the
// classic diffusion, which leaves the last row to the packing, may give
// one dot less).
using DitherFunction = void (*)(GrayCanvas& canvas, const Geometry& geometry, bool linearLight,
                                ProgressSink& progress);

struct DitherMethod {
    std::string_view name;   // what -d takes, in lower case; typed in either case
    std::string_view title;  // a few words for --help and the page, plain ASCII
    bool spreadsError;       // so "-linear" may follow its name
    DitherFunction dither;
};

// Every method, the default first; ConversionSettings::ditherMethod is a
// position in it.
extern const std::span<const DitherMethod> DITHER_METHODS;

// The method of that name, typed in either case; null when there is none.
const DitherMethod* findDitherMethod(std::string_view name);

// The dithering phase: the method the settings ask for (-d), over the
// placed image. The driver calls it unless -b is given.
void ditherCanvas(const ConversionSettings& settings, GrayCanvas& canvas, const Geometry& geometry,
                  ProgressSink& progress);

// Ordered dithering's rule, for a mask of cells ranks: the cell of rank r
// (0 to cells - 1) turns white from the level given here on, the lowest
// level whose share of white, level / 255, is above (r + 1/2) / cells. A
// flat level over whole tiles thus comes out with the nearest share of
// white that the tile can show.
constexpr uint8_t thresholdOfRank(unsigned rank, unsigned cells)
{
    return static_cast<uint8_t>(255u * (2u * rank + 1u) / (2u * cells) + 1u);
}

// The 8 x 8 Bayer matrix: row y, column x, ranks 0 to 63.
constexpr unsigned BAYER_SIDE = 8;
constexpr unsigned bayerRank(unsigned x, unsigned y)
{
    unsigned rank = 0;
    for (unsigned bit = 0; bit < 3; ++bit)
        rank = (rank << 2) | ((((x ^ y) >> bit) & 1u) << 1) | ((y >> bit) & 1u);
    return rank;
}

} // namespace dithra
