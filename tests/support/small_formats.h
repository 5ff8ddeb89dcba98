// TGA, PCX, QOI and ICO/CUR files built in code for the tests and the
// fuzz corpus, written the way their usual writers write them (and in the
// odd ways some do: runs across line ends, maps that start late, entries
// stored out of directory order).
#pragma once

#include "support/bmp_variants.h"
#include "support/fixtures.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace dithra::test {

using Rgba = std::array<uint8_t, 4>;

// --- TGA

struct TgaLayout {
    uint32_t width = 8;
    uint32_t height = 8;
    uint8_t imageType = 2;          // 1 mapped, 2 true colour, 3 gray; +8 run-length
    uint8_t depth = 24;             // 1, 8, 15, 16, 24, 32
    uint8_t alphaBits = 0;          // the descriptor's bits 0-3
    bool topFirst = false;
    bool rightToLeft = false;
    Bytes imageId;
    // A colour map (type 1 needs one; any other type may carry one too).
    bool withMap = false;
    uint16_t mapFirst = 0;
    uint8_t mapEntryBits = 24;
    std::vector<Rgba> map;          // red, green, blue, alpha; for 8 bits the gray in [0]
    // The picture as shown, top-left first: red, green, blue, alpha; for a
    // mapped picture the index in [0], for gray the level in [0] and the
    // alpha in [3] (16 bits), for 1 bit 0 or 1 in [0].
    std::function<Rgba(uint32_t x, uint32_t y)> pixel = [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 255}; };
    bool runsAcrossLines = true;    // run-length packets go on into the next line
    Bytes trailer;                  // after the pixels (a TGA 2.0 footer, say)
};

Bytes makeTga(const TgaLayout& layout);

// --- PCX

struct PcxLayout {
    uint8_t version = 5;
    uint8_t bits = 8;
    uint8_t planes = 1;
    uint32_t width = 8;
    uint32_t height = 8;
    uint16_t left = 0;
    uint16_t top = 0;
    uint16_t planeBytes = 0;        // 0: the fewest that hold a line
    std::array<Rgb, 16> headerPalette{};
    // Indices for every kind but 8-bit planes; their red, green, blue
    // (and alpha) otherwise, top line first.
    std::function<uint32_t(uint32_t x, uint32_t y)> index = [](uint32_t, uint32_t) { return 0u; };
    std::function<Rgba(uint32_t x, uint32_t y)> rgba;
    std::vector<Rgb> endPalette;    // 256 entries after 0Ch, at the end; empty: none
    bool runsAcrossLines = false;   // runs go on into the next plane and line
    uint8_t padding = 0;            // the bytes of a line beyond its pixels
    Bytes trailer;                  // after everything
};

uint32_t pcxPlaneBytes(const PcxLayout& layout);

Bytes makePcx(const PcxLayout& layout);

// --- QOI

struct QoiLayout {
    uint32_t width = 8;
    uint32_t height = 8;
    uint8_t channels = 4;
    uint8_t colourSpace = 0;
    std::function<Rgba(uint32_t x, uint32_t y)> rgba = [](uint32_t, uint32_t) { return Rgba{0, 0, 0, 255}; };
};

// The reference encoder's choices: a run, an index, a small or a luma
// difference, RGB, RGBA, in that order.
Bytes makeQoi(const QoiLayout& layout);

// --- ICO and CUR

struct IcoImage {
    Bytes picture;                  // a PNG file, or an icon's bitmap
    uint8_t width = 0;              // as the directory gives them
    uint8_t height = 0;
    uint8_t colours = 0;
    uint16_t planes = 1;            // a cursor's hot spot x
    uint16_t bits = 32;             // a cursor's hot spot y
};

// The entries after the directory in the order given by storage (indices
// into entries; empty: directory order).
Bytes makeIco(const std::vector<IcoImage>& entries, uint16_t type = 1, const std::vector<size_t>& storage = {});

// An icon's bitmap: the BMP of the picture without its file header, the
// height doubled, and the one-bit mask (set: transparent), bottom line first.
Bytes makeIconBitmap(const BmpPicture& picture, const BmpVariant& variant,
                     const std::function<bool(int x, int y)>& masked);

} // namespace dithra::test
