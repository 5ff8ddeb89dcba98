// Small pictures built in code, and whole runs over the in-memory platform.
#pragma once

#include "support/memory_platform.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dithra::test {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

struct BmpLayout {
    uint16_t bits = 8;
    int32_t width = 8;
    int32_t height = 8;
    // Top row first. Palette index for 1, 4 and 8 bits; gray level for 24
    // bits (stored as equal red, green and blue) unless rgb is given.
    std::function<uint8_t(int x, int y)> pixel = [](int, int) { return uint8_t{0}; };
    std::function<Rgb(int x, int y)> rgb;      // 24 bits: the colour of a pixel
    std::vector<Rgb> palette;                  // empty: grays spread over the depth
    bool prefix = false;                       // 128 bytes of junk before the bitmap
    uint32_t infoSize = 40;
    int32_t compression = 0;
    int64_t dataOffset = -1;                   // -1: right after the palette
};

Bytes makeBmp(const BmpLayout& layout);

// Top line first, red, green, blue.
Bytes makeQ0(int width, int height, const std::function<Rgb(int x, int y)>& rgb);

// A gray-level BMP (8 bits, palette of the 256 grays) from a function.
Bytes makeGrayBmp(int width, int height, const std::function<uint8_t(int x, int y)>& level);

struct RunResult {
    int exitCode = -1;
    std::string console;
};

// Runs dithra in-process with the given parameters over platform.
RunResult runWith(MemoryPlatform& platform, const std::vector<std::string>& params);

// The console as a run writes it: banner line first.
std::string bannerLine();

// Reads a little-endian 16-bit word.
unsigned word(const Bytes& bytes, size_t offset);

// Decodes a PCX file written by dithra into rows of bytesPerLine bytes.
std::vector<Bytes> decodePcxRows(const Bytes& file);

} // namespace dithra::test
