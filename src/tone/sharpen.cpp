/*
 * Sharpens the inside of the placed image in place, leaving its outermost rows and columns as they
 * were. Each result waits in pendingRow until the row below has been computed from the old values.
 * What rawLine held in the two working rows is lost.
 */
#include "tone/sharpen.h"

namespace dithra {

namespace {

uint8_t clampLevel(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

} // namespace

void sharpenCanvas(GrayCanvas& canvas, const Geometry& geometry, uint8_t* rawLine,
                   ProgressSink& progress)
{
    uint8_t* sharpenedRow = rawLine + SHARPENED_ROW_OFFSET;
    uint8_t* pendingRow = rawLine + PENDING_ROW_OFFSET;
    const unsigned left = geometry.offsetX;
    const unsigned right = geometry.offsetX + geometry.imageWidth - 1u;  // last column
    const unsigned top = geometry.offsetY;
    const unsigned bottom = geometry.offsetY + geometry.imageHeight - 1u;  // last row

    // The first write-back puts the top row's own values back.
    for (unsigned x = left; x <= right; ++x)
        pendingRow[x] = canvas.rows[top][x];

    // With fewer than three rows this never runs and the image stays unchanged.
    for (unsigned y = top + 1; y < bottom; ++y) {
        reportProgress(progress, y);
        const uint8_t* above = canvas.rows[y - 1].data();
        const uint8_t* here = canvas.rows[y].data();
        const uint8_t* below = canvas.rows[y + 1].data();
        for (unsigned x = left + 1; x < right; ++x)
            sharpenedRow[x] = clampLevel(5 * here[x] - above[x] - here[x - 1] - here[x + 1] - below[x]);
        uint8_t* rowAbove = canvas.rows[y - 1].data();
        for (unsigned x = left + 1; x < right; ++x) {
            // Row y - 1 has now been read for the last time, so its result can replace it.
            rowAbove[x] = pendingRow[x];
            pendingRow[x] = sharpenedRow[x];
        }
    }
    // The loop ends with the last interior row's result still pending.
    if (bottom > top + 1) {
        uint8_t* lastInterior = canvas.rows[bottom - 1].data();
        for (unsigned x = left + 1; x < right; ++x)
            lastInterior[x] = pendingRow[x];
    }
}

} // namespace dithra
