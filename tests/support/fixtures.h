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

// Parameters as a failure message shows them: "[PIC][-b]".
std::string describe(const std::vector<std::string>& params);

// Words as the name of a table's row in the test list, which takes letters
// and digits alone: "fs: right neighbour gets 7/16" is
// "FsRightNeighbourGets7Of16".
std::string testNameOf(const std::string& words);

// The console as a run writes it: banner line first.
std::string bannerLine();

// The refusals and progress lines of the console, byte for byte: the bell
// of an error line, an error line ("\a error: Can't open PIC.bmp\r\n"), a
// run that is refused at once (the banner, then its error line), and a
// phase's line with its dots.
inline const std::string BELL_TEXT = "\x07";
std::string errorLine(const std::string& message);
std::string refusal(const std::string& message);
std::string progressLine(const std::string& title, int dots);
// A batch's console with the elapsed time of its summary as "T".
std::string withoutTime(const std::string& console);

// Bytes laid out by hand: a field of count bytes, low byte first, put at
// offset or appended; a copy of bytes with such a field changed; a 32-bit
// word high byte first, as bytes, put at offset or appended; the bytes of
// a text.
void putLittle(Bytes& bytes, size_t offset, uint64_t value, int count);
void appendLittle(Bytes& bytes, uint64_t value, int count);
Bytes patched(Bytes bytes, size_t offset, uint64_t value, int count);
Bytes bigEndianBytes(uint32_t value);
void putBig32(Bytes& bytes, size_t offset, uint32_t value);
void appendBig32(Bytes& bytes, uint32_t value);
Bytes bytesOf(const std::string& text);

// A colour c of alpha a put over white, rounded: what a viewer shows.
inline uint8_t overWhiteByHand(uint8_t c, uint8_t a)
{
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// Reads a little-endian 16-bit word.
unsigned word(const Bytes& bytes, size_t offset);

// Decodes a PCX file written by dithra into rows of bytesPerLine bytes.
std::vector<Bytes> decodePcxRows(const Bytes& file);

} // namespace dithra::test
