// A canvas with a placed image for the phases that work on the canvas in
// place: the image filled with one level and a few listed pixels, every
// pixel outside it a sentinel, so that a stray write shows.
#pragma once

#include "core/buffers.h"
#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace dithra::test {

constexpr uint8_t OUTSIDE_SENTINEL = 77;

struct Pixel {
    unsigned x;
    unsigned y;
    uint8_t level;
};

// A placed image of width x height at (left, top) on a 200-row canvas,
// filled with base except for the listed pixels (image coordinates).
struct Placed {
    Geometry geometry;
    GrayCanvas canvas;

    Placed(unsigned left, unsigned top, unsigned width, unsigned height, uint8_t base,
           const std::vector<Pixel>& pixels = {})
    {
        geometry.offsetX = static_cast<uint16_t>(left);
        geometry.offsetY = static_cast<uint16_t>(top);
        geometry.imageWidth = static_cast<uint16_t>(width);
        geometry.imageHeight = static_cast<uint16_t>(height);
        CanvasRow outside;
        outside.fill(OUTSIDE_SENTINEL);
        canvas.rows.assign(200, outside);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                at(x, y) = base;
        for (const Pixel& p : pixels)
            at(p.x, p.y) = p.level;
    }

    uint8_t& at(unsigned x, unsigned y) { return canvas.rows[geometry.offsetY + y][geometry.offsetX + x]; }
};

// Every pixel of the canvas as expected, inside the image and outside it.
inline void expectCanvas(const GrayCanvas& actual, const GrayCanvas& expected)
{
    for (size_t y = 0; y < actual.rows.size(); ++y)
        for (size_t x = 0; x < CANVAS_WIDTH; ++x)
            ASSERT_EQ(actual.rows[y][x], expected.rows[y][x]) << "canvas column " << x << ", row " << y;
}

} // namespace dithra::test
