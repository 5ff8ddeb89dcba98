/*
 * Builds BMP bytes from a picture given as functions of x and y, top line first. makeBmpVariant
 * writes the headers, masks and palette, then each line through storedLine when raw or
 * encodeRleLine when run-length coded; the data offset and file size are filled in once known.
 * Depths up to 8 bits read index, deeper ones go through colourAt. plainBmp and q0Of hand the same
 * pictures to the makers of the shared fixtures.
 */
#include "support/bmp_variants.h"

#include <algorithm>

namespace dithra::test {

// Prefers rgb when it is set; otherwise index must be set and stay inside the palette, as nothing
// checks the bound here.
Rgb colourAt(const BmpPicture& p, int x, int y)
{
    return p.rgb ? p.rgb(x, y) : p.palette[p.index(x, y)];
}

namespace {

// The stored line of pixel data for line y (top line first numbering).
Bytes storedLine(const BmpPicture& p, const BmpVariant& v, int y)
{
    const size_t width = static_cast<size_t>(p.width);
    // Each stored line is padded with zeros to a multiple of 4 bytes: 29 pixels of 24 bits are 696
    // bits, so 22 words or 88 bytes, the last byte unused.
    Bytes line(((width * v.bits + 31) / 32) * 4, 0);
    for (int x = 0; x < p.width; ++x) {
        const size_t ux = static_cast<size_t>(x);
        if (v.bits <= 8) {
            unsigned index = p.index(x, y);
            size_t bit = ux * v.bits;
            // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
            // 0. An index wider than the depth would spill into its neighbour.
            line[bit / 8] = static_cast<uint8_t>(line[bit / 8] | index << (8 - v.bits - bit % 8));
            continue;
        }
        Rgb c = colourAt(p, x, y);
        if (v.bits == 24) {
            line[3 * ux] = c[2];
            line[3 * ux + 1] = c[1];
            line[3 * ux + 2] = c[0];
        } else if (v.bits == 16) {
            // 5 bits a channel (5-6-5 when the green mask says so).
            bool wideGreen = v.masks[1] == 0x07E0;
            uint32_t word = wideGreen ? (uint32_t{c[0]} >> 3) << 11 | (uint32_t{c[1]} >> 2) << 5 | c[2] >> 3
                                      : (uint32_t{c[0]} >> 3) << 10 | (uint32_t{c[1]} >> 3) << 5 | c[2] >> 3;
            putLittle(line, 2 * ux, word, 2);
        } else {
            uint8_t a = p.alpha ? p.alpha(x, y) : 0;
            putLittle(line, 4 * ux, uint32_t{c[2]} | uint32_t{c[1]} << 8 | uint32_t{c[0]} << 16 | uint32_t{a} << 24, 4);
        }
    }
    return line;
}

// RLE8 or RLE4 of one line of indices: runs of equal pixels, a literal
// stretch for the rest of a line with few repeats, an end of line.
void encodeRleLine(const BmpPicture& p, unsigned bits, int y, Bytes& out)
{
    int x = 0;
    while (x < p.width) {
        int run = 1;
        const int most = 255;
        while (x + run < p.width && run < most && p.index(x + run, y) == p.index(x, y))
            ++run;
        // Counts 0 to 2 after a zero byte are codes (end of line, end of picture, move), so a
        // literal needs at least 3 pixels; one or two left over go out as runs, even of length 1.
        if (run >= 2 || p.width - x < 3) {
            out.push_back(static_cast<uint8_t>(run));
            uint8_t i = p.index(x, y);
            out.push_back(bits == 8 ? i : static_cast<uint8_t>(i << 4 | i));
            x += run;
            continue;
        }
        int count = std::min(3, p.width - x);
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(count));
        Bytes literal;
        for (int i = 0; i < count; ++i) {
            uint8_t index = p.index(x + i, y);
            if (bits == 8)
                literal.push_back(index);
            else if (i % 2 == 0)
                literal.push_back(static_cast<uint8_t>(index << 4));
            else
                literal.back() = static_cast<uint8_t>(literal.back() | index);
        }
        // Literals end on an even byte: 3 pixels take 3 bytes and a pad in RLE8, but 2 bytes and
        // no pad in RLE4.
        if (literal.size() % 2)
            literal.push_back(0);
        out.insert(out.end(), literal.begin(), literal.end());
        x += count;
    }
    out.push_back(0);
    out.push_back(0);
}

} // namespace

Bytes makeBmpVariant(const BmpPicture& p, const BmpVariant& v)
{
    Bytes bmp(14 + v.headerSize, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    putLittle(bmp, 14, v.headerSize, 4);
    int32_t height = v.topDown ? -p.height : p.height;
    if (v.headerSize == 12) {
        putLittle(bmp, 18, static_cast<uint32_t>(p.width), 2);
        putLittle(bmp, 20, static_cast<uint32_t>(p.height), 2);
        putLittle(bmp, 22, 1, 2);
        putLittle(bmp, 24, v.bits, 2);
    } else {
        putLittle(bmp, 18, static_cast<uint32_t>(p.width), 4);
        putLittle(bmp, 22, static_cast<uint32_t>(height), 4);
        putLittle(bmp, 26, 1, 2);
        putLittle(bmp, 28, v.bits, 2);
        putLittle(bmp, 30, v.compression, 4);
        putLittle(bmp, 46, v.coloursUsed, 4);
        // Masks lie inside the header only as far as it reaches: 40 bytes hold none, 52 three, 56
        // or more all four.
        for (int i = 0; i < 4 && 14 + 40 + 4 * i + 4 <= static_cast<int>(bmp.size()); ++i)
            putLittle(bmp, static_cast<size_t>(54 + 4 * i), v.masks[i], 4);
    }
    if (v.headerSize == 40 && (v.compression == 3 || v.compression == 6))
        for (int i = 0; i < (v.compression == 3 ? 3 : 4); ++i)
            appendLittle(bmp, v.masks[i], 4);
    if (v.bits <= 8) {
        size_t entries = v.coloursUsed ? v.coloursUsed : (size_t{1} << v.bits);
        for (size_t i = 0; i < entries; ++i) {
            Rgb c = i < p.palette.size() ? p.palette[i] : Rgb{};
            bmp.insert(bmp.end(), {c[2], c[1], c[0]});
            if (v.headerSize != 12)
                bmp.push_back(0);
        }
    }
    // Masks and palette are in place by now, so the current size is where the pixels begin.
    putLittle(bmp, 10, bmp.size(), 4);
    for (int line = 0; line < p.height; ++line) {
        int y = v.topDown ? line : p.height - 1 - line;
        if (v.compression == 1 || v.compression == 2) {
            encodeRleLine(p, v.bits, y, bmp);
            continue;
        }
        Bytes stored = storedLine(p, v, y);
        bmp.insert(bmp.end(), stored.begin(), stored.end());
    }
    if (v.compression == 1 || v.compression == 2)
        bmp.insert(bmp.end(), {0, 1});
    putLittle(bmp, 2, bmp.size(), 4);
    return bmp;
}

BmpPicture paletteBmpPicture(unsigned bits)
{
    BmpPicture p;
    const unsigned entries = 1u << bits;
    // 97 is odd, so the red values i * 97 modulo 256 differ for all entries, and a wrong index
    // shows as a wrong colour.
    for (unsigned i = 0; i < entries; ++i)
        p.palette.push_back({static_cast<uint8_t>(i * 97), static_cast<uint8_t>(255 - i * 31),
                             static_cast<uint8_t>(i * 53 + 9)});
    p.index = [entries](int x, int y) {
        int band = (x / 5 + y / 3) % 3;
        unsigned value = band == 0 ? static_cast<unsigned>(y) : static_cast<unsigned>(x * 7 + y * 3);
        return static_cast<uint8_t>(value % entries);
    };
    return p;
}

BmpPicture colourBmpPicture()
{
    BmpPicture p;
    p.rgb = [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x * 9 + y), static_cast<uint8_t>((x * y * 5) % 256),
                   static_cast<uint8_t>(250 - y * 7)};
    };
    return p;
}

Bytes plainBmp(const BmpPicture& p, uint16_t bits, const std::function<Rgb(int, int)>& colour)
{
    BmpLayout layout;
    layout.bits = bits;
    layout.width = p.width;
    layout.height = p.height;
    if (bits <= 8) {
        layout.palette = p.palette;
        layout.pixel = p.index;
    } else {
        // The fallback holds p by reference, which is enough because makeBmp runs before the
        // return.
        layout.rgb = colour ? colour : [&p](int x, int y) { return colourAt(p, x, y); };
    }
    return makeBmp(layout);
}

std::map<std::string, Bytes> q0Of(const BmpPicture& p)
{
    std::string fal = "t\r\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\r\n";
    return {{"REF.Q0", makeQ0(p.width, p.height, [&p](int x, int y) { return colourAt(p, x, y); })},
            {"REF.fal", Bytes(fal.begin(), fal.end())}};
}

} // namespace dithra::test
