/*
 * Builds small BMP and raw RGB pictures from per-pixel functions, runs the program in-process on
 * an in-memory platform, and forms the console text and bytes a test compares with the outcome.
 * The BMP writer reserves the whole file as zeros and then fills in fields at fixed offsets
 * through the little-endian helpers, which the tests can also use to patch a finished file. The
 * decoder at the end goes the other way and unpacks a run-length coded PCX into rows.
 */
#include "support/fixtures.h"

#include "app/run.h"

#include <algorithm>
#include <regex>

namespace dithra::test {

namespace {

// BMP lines are padded to a multiple of 4 bytes. Ten pixels of 1 bit need 2 bytes and take 4; five
// of 24 bits need 15 and take 16.
size_t storedLineBytes(uint16_t bits, int32_t width)
{
    size_t w = static_cast<size_t>(width);
    size_t dataBytes = bits == 24 ? 3 * w : (w * bits + 7) / 8;
    return (dataBytes + 3) / 4 * 4;
}

} // namespace

Bytes makeBmp(const BmpLayout& layout)
{
    size_t entries = layout.bits == 24 ? 0 : (size_t{1} << layout.bits);
    size_t headerBytes = 54 + 4 * entries;
    size_t lineBytes = storedLineBytes(layout.bits, layout.width);
    // A given offset is written into the header as it stands, even a wrong one. Only a negative
    // value asks for the true place after the palette.
    uint32_t dataOffset = layout.dataOffset >= 0 ? static_cast<uint32_t>(layout.dataOffset)
                                               : static_cast<uint32_t>(headerBytes);
    size_t lines = static_cast<size_t>(layout.height > 0 ? layout.height : -layout.height);
    // An offset that points into the headers or palette must not let pixels overwrite them, so the
    // pixels then start after the palette. A larger one leaves a gap of zeros.
    size_t pixelStart = std::max<size_t>(headerBytes, dataOffset);
    if (layout.dataOffset >= 0 && dataOffset > 1u << 24)
        pixelStart = headerBytes;  // far beyond the file: no pixels written
    // Beyond 16 MiB the file ends after the palette, which spares allocating a gap as long as the
    // claimed offset.
    Bytes bmp(pixelStart + (layout.dataOffset >= 0 && dataOffset > 1u << 24 ? 0 : lineBytes * lines), 0);

    bmp[0] = 'B';
    bmp[1] = 'M';
    putLittle(bmp, 2, bmp.size(), 4);
    putLittle(bmp, 10, dataOffset, 4);
    // Only the field changes with infoSize; the palette stays at 54 whatever it says.
    putLittle(bmp, 14, layout.infoSize, 4);
    putLittle(bmp, 18, static_cast<uint32_t>(layout.width), 4);
    putLittle(bmp, 22, static_cast<uint32_t>(layout.height), 4);
    putLittle(bmp, 26, 1, 2);
    putLittle(bmp, 28, layout.bits, 2);
    putLittle(bmp, 30, static_cast<uint32_t>(layout.compression), 4);
    for (size_t i = 0; i < entries; ++i) {
        Rgb colour{};
        if (i < layout.palette.size()) {
            colour = layout.palette[i];
        } else {
            // Spreads the grays evenly from 0 to 255: entry 5 of 16 is 5 * 255 / 15 = 85. With 256
            // entries the level equals the index, which makeGrayBmp relies on.
            uint8_t level = static_cast<uint8_t>(i * 255 / (entries - 1));
            colour = {level, level, level};
        }
        // Palette entries are stored blue, green, red, and the fourth byte stays zero.
        bmp[54 + 4 * i] = colour[2];
        bmp[54 + 4 * i + 1] = colour[1];
        bmp[54 + 4 * i + 2] = colour[0];
    }
    if (bmp.size() > pixelStart) {
        for (size_t line = 0; line < lines; ++line) {
            int y = static_cast<int>(lines - 1 - line);  // bottom line first
            uint8_t* out = bmp.data() + pixelStart + line * lineBytes;
            for (int x = 0; x < layout.width; ++x) {
                size_t ux = static_cast<size_t>(x);
                if (layout.bits == 24) {
                    Rgb c = layout.rgb ? layout.rgb(x, y) : Rgb{layout.pixel(x, y), layout.pixel(x, y), layout.pixel(x, y)};
                    out[3 * ux] = c[2];
                    out[3 * ux + 1] = c[1];
                    out[3 * ux + 2] = c[0];
                } else if (layout.bits == 8) {
                    out[ux] = layout.pixel(x, y);
                } else if (layout.bits == 4) {
                    // The left pixel of a pair takes the high half. The OR depends on the bytes
                    // starting at zero, here and for 1 bit, where pixel 10 is bit 5 of byte 1.
                    out[ux / 2] = static_cast<uint8_t>(out[ux / 2] | ((layout.pixel(x, y) & 0x0F) << (ux % 2 ? 0 : 4)));
                } else if (layout.bits == 1) {
                    out[ux / 8] = static_cast<uint8_t>(out[ux / 8] | ((layout.pixel(x, y) & 1) << (7 - ux % 8)));
                }
            }
        }
    }
    if (!layout.prefix)
        return bmp;
    // The offsets inside the bitmap still count from its own start, not from the start of the
    // prefixed file.
    Bytes prefixed(128 + bmp.size(), 0x5A);
    std::copy(bmp.begin(), bmp.end(), prefixed.begin() + 128);
    return prefixed;
}

Bytes makeQ0(int width, int height, const std::function<Rgb(int x, int y)>& rgb)
{
    Bytes q0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgb c = rgb(x, y);
            q0.insert(q0.end(), c.begin(), c.end());
        }
    }
    return q0;
}

Bytes makeGrayBmp(int width, int height, const std::function<uint8_t(int x, int y)>& level)
{
    BmpLayout layout;
    layout.bits = 8;
    layout.width = width;
    layout.height = height;
    layout.pixel = level;
    return makeBmp(layout);
}

// Clearing the console first keeps the text of an earlier run on the same platform out of this
// result. The platform's files stay, so runs can build on one another.
RunResult runWith(MemoryPlatform& platform, const std::vector<std::string>& params)
{
    RunResult result;
    platform.console.clear();
    result.exitCode = runDithra(platform, params);
    result.console = platform.console;
    return result;
}

std::string describe(const std::vector<std::string>& params)
{
    std::string text;
    for (const std::string& p : params)
        text += "[" + p + "]";
    return text;
}

// Punctuation and spaces vanish and only raise the next letter, so "a b" and "a-b" both give "AB".
// Rows of one table need words that differ in more than that.
std::string testNameOf(const std::string& words)
{
    auto isLetterOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    std::string name;
    bool wordStarts = true;
    for (char c : words) {
        if (c == '/') {
            name += "Of";
            wordStarts = true;
        } else if (!isLetterOrDigit(c)) {
            wordStarts = true;
        } else {
            name += wordStarts && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            wordStarts = false;
        }
    }
    return name;
}

std::string bannerLine()
{
    return std::string(BANNER) + "\r\n";
}

std::string errorLine(const std::string& message)
{
    return BELL_TEXT + " error: " + message + "\r\n";
}

std::string refusal(const std::string& message)
{
    return bannerLine() + errorLine(message);
}

std::string progressLine(const std::string& title, int dots)
{
    return title + std::string(static_cast<size_t>(dots), '.') + "\r\n";
}

// Takes the comma along with the number, so ", 1.25 s" becomes ", T". Text without such an ending
// comes back unchanged.
std::string withoutTime(const std::string& console)
{
    return std::regex_replace(console, std::regex(", [0-9]+\\.[0-9]+ s\r\n$"), ", T\r\n");
}

// Overwrites bytes that must already exist and does not grow the vector. The value 0x1234 in 2
// bytes is stored as 34 12, and higher bits that do not fit are dropped.
void putLittle(Bytes& bytes, size_t offset, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void appendLittle(Bytes& bytes, uint64_t value, int count)
{
    bytes.resize(bytes.size() + static_cast<size_t>(count));
    putLittle(bytes, bytes.size() - static_cast<size_t>(count), value, count);
}

// Works on its own copy, so one good file can serve many damaged variants.
Bytes patched(Bytes bytes, size_t offset, uint64_t value, int count)
{
    putLittle(bytes, offset, value, count);
    return bytes;
}

Bytes bigEndianBytes(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

void putBig32(Bytes& bytes, size_t offset, uint32_t value)
{
    const Bytes field = bigEndianBytes(value);
    std::copy(field.begin(), field.end(), bytes.begin() + static_cast<ptrdiff_t>(offset));
}

void appendBig32(Bytes& bytes, uint32_t value)
{
    const Bytes field = bigEndianBytes(value);
    bytes.insert(bytes.end(), field.begin(), field.end());
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

unsigned word(const Bytes& bytes, size_t offset)
{
    return bytes[offset] | (unsigned{bytes[offset + 1]} << 8);
}

std::vector<Bytes> decodePcxRows(const Bytes& file)
{
    std::vector<Bytes> rows;
    if (file.size() < 128)
        return rows;
    unsigned bytesPerLine = word(file, 66);
    // The header holds the first and last line, both included, hence the 1.
    unsigned height = word(file, 10) - word(file, 6) + 1;
    size_t at = 128;
    for (unsigned y = 0; y < height; ++y) {
        Bytes row;
        // Each row starts at a fresh code, and a run is not split at the row's end: one that is
        // too long makes the row longer than bytesPerLine, where a comparison shows it. A file
        // that ends early gives short or empty rows, but still one for each line of the header.
        while (row.size() < bytesPerLine && at < file.size()) {
            uint8_t b = file[at++];
            // The low 6 bits count the run: C5 00 is five zeros. A run byte that ends the file has
            // no value to repeat and is kept as a plain byte.
            if (b >= 0xC0 && at < file.size()) {
                uint8_t value = file[at++];
                row.insert(row.end(), b & 0x3Fu, value);
            } else {
                row.push_back(b);
            }
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace dithra::test
