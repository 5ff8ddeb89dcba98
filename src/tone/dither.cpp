#include "tone/dither.h"

#include "common/console.h"

namespace dithra {

namespace {

// The clamp loses error on purpose: there is no error buffer, the gray
// bytes themselves carry it.
void addShare(uint8_t& pixel, int share)
{
    int sum = pixel + share;
    pixel = static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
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
        uint8_t* row = canvas.rows[y].data();
        uint8_t* below = canvas.rows[y + 1].data();
        for (unsigned x = geometry.offsetX; x <= lastVisitedColumn; ++x) {
            int p = row[x];
            int ditherError = p;
            row[x] = 0;
            if (p >= threshold) {
                row[x] = 255;
                ditherError = p - 255;
            }
            int errorShare = (2 * ditherError) / 8;  // C++ division truncates toward zero
            addShare(row[x + 1], errorShare);
            addShare(below[x], errorShare);
            addShare(below[x + 1], errorShare);
        }
    }
    endLine(platform);
}

} // namespace dithra
