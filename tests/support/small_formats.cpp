/*
 * Builds whole TGA, PCX, QOI and ICO files in memory from layouts that give the header fields and
 * a callback for the pixels. The TGA and PCX builders first lay out each line as it is stored,
 * then pack it, either line by line or as one stream whose runs may cross line ends. The QOI
 * builder codes pixels one at a time against the state a decoder would hold. The ICO builder only
 * arranges finished pictures behind a directory, and makeIconBitmap prepares a BMP to be one of
 * them.
 */
#include "support/small_formats.h"

#include <algorithm>
#include <cstring>

namespace dithra::test {

namespace {

// Writes the low count bytes of value, lowest first; higher bytes are dropped.
void appendLe(Bytes& bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putLe(Bytes& bytes, size_t offset, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void appendBe(Bytes& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// --- TGA

uint32_t fiveBitWord(const Rgba& p, bool alphaBit)
{
    // Five bits a channel, the top ones of each: (255, 128, 8) becomes 31, 16 and 1, so 0x7E01, or
    // 0xFE01 with the alpha bit set.
    return (alphaBit && p[3] >= 128 ? 0x8000u : 0u) | (uint32_t{p[0]} >> 3) << 10 | (uint32_t{p[1]} >> 3) << 5 |
           uint32_t{p[2]} >> 3;
}

Bytes tgaUnit(const TgaLayout& l, const Rgba& p)
{
    switch (l.depth) {
    case 8: return {p[0]};
    case 16:
        // The low three bits name the kind with or without run lengths, so types 3 and 11 both
        // store 16 bits as gray and alpha instead of a colour word.
        if ((l.imageType & 7) == 3)
            return {p[0], p[3]};
        [[fallthrough]];
    case 15: {
        Bytes unit;
        appendLe(unit, fiveBitWord(p, l.depth == 16), 2);
        return unit;
    }
    case 24: return {p[2], p[1], p[0]};
    default: return {p[2], p[1], p[0], p[3]};
    }
}

Bytes mapEntry(uint8_t bits, const Rgba& c)
{
    if (bits == 8)
        return {c[0]};
    if (bits == 24)
        return {c[2], c[1], c[0]};
    if (bits == 32)
        return {c[2], c[1], c[0], c[3]};
    Bytes entry;
    appendLe(entry, fiveBitWord(c, false), 2);
    return entry;
}

// The units of stored line s: pixels, or for one bit the bytes of eight.
std::vector<Bytes> tgaLineUnits(const TgaLayout& l, uint32_t s)
{
    // Line s counts in file order, and without topFirst the file begins with the bottom line: of
    // 10 lines, s = 0 is y = 9.
    const uint32_t y = l.topFirst ? s : l.height - 1 - s;
    std::vector<Bytes> units;
    auto shown = [&](uint32_t c) { return l.pixel(l.rightToLeft ? l.width - 1 - c : c, y); };
    if (l.depth == 1) {
        for (uint32_t c = 0; c < l.width; c += 8) {
            uint8_t byte = 0;
            // A last byte with fewer than eight pixels keeps its low bits clear: at width 10 the
            // second byte uses only bits 7 and 6.
            for (uint32_t b = 0; b < 8 && c + b < l.width; ++b)
                byte = static_cast<uint8_t>(byte | (shown(c + b)[0] & 1u) << (7 - b));
            units.push_back({byte});
        }
        return units;
    }
    for (uint32_t c = 0; c < l.width; ++c)
        units.push_back(tgaUnit(l, shown(c)));
    return units;
}

// Packs whole units, so a repeat is found between pixels and not between bytes. A packet holds at
// most 128 units because its count, less one, has seven bits: A A A B becomes 0x82 A, 0x00 B.
void encodeTgaPackets(const std::vector<Bytes>& units, Bytes& out)
{
    size_t i = 0;
    while (i < units.size()) {
        size_t run = 1;
        while (i + run < units.size() && run < 128 && units[i + run] == units[i])
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), units[i].begin(), units[i].end());
            i += run;
            continue;
        }
        size_t count = 1;
        // A literal packet stops before the next pair of equal units, leaving it to a run packet:
        // A B C C becomes 0x01 A B, 0x81 C. The unit at i needs no such test, as it was just found
        // to differ from its successor.
        while (i + count < units.size() && count < 128 &&
               !(i + count + 1 < units.size() && units[i + count] == units[i + count + 1]))
            ++count;
        out.push_back(static_cast<uint8_t>(count - 1));
        for (size_t k = 0; k < count; ++k)
            out.insert(out.end(), units[i + k].begin(), units[i + k].end());
        i += count;
    }
}

// --- PCX

Bytes pcxPlaneLine(const PcxLayout& l, uint32_t y, unsigned plane)
{
    // The whole line starts as padding, so bytes beyond the pixels keep that value. A planeBytes
    // set by the layout must be large enough for the packed pixels written below.
    Bytes line(pcxPlaneBytes(l), l.padding);
    if (l.bits == 8) {
        for (uint32_t x = 0; x < l.width; ++x)
            line[x] = l.planes == 1 ? static_cast<uint8_t>(l.index(x, y)) : l.rgba(x, y)[plane];
        return line;
    }
    // Packed bits, leftmost highest; the padding bits of the last byte clear.
    std::fill(line.begin(), line.begin() + static_cast<ptrdiff_t>((l.width * l.bits + 7) / 8), uint8_t{0});
    for (uint32_t x = 0; x < l.width; ++x) {
        uint32_t value = l.index(x, y);
        // With several planes, each takes one bit of the colour index: index 5 sets a bit in
        // planes 0 and 2.
        if (l.planes > 1)
            value = (value >> plane) & 1u;
        const uint32_t bit = x * l.bits;
        // With 2 bits a pixel, x = 5 starts at bit 10, so it lands in byte 1 shifted left by 4. A
        // single-plane index must fit in l.bits, or it spills into its neighbour.
        line[bit / 8] = static_cast<uint8_t>(line[bit / 8] | value << (8 - l.bits - bit % 8));
    }
    return line;
}

void encodePcxRuns(const Bytes& bytes, Bytes& out)
{
    size_t i = 0;
    while (i < bytes.size()) {
        size_t run = 1;
        // A run byte has six bits for its count, hence 63 at most.
        while (i + run < bytes.size() && run < 63 && bytes[i + run] == bytes[i])
            ++run;
        // A byte from 0xC0 up would be read as a count, so even a single one is written as a run:
        // 0xC5 becomes 0xC1 0xC5.
        if (run == 1 && bytes[i] < 0xC0)
            out.push_back(bytes[i]);
        else
            out.insert(out.end(), {static_cast<uint8_t>(0xC0 | run), bytes[i]});
        i += run;
    }
}

// --- QOI

struct QoiPixel {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const QoiPixel&) const = default;
};

// The slot in the table of seen colours, which a decoder computes the same way; opaque black gives
// 11 * 255 % 64 = 53.
unsigned qoiHash(const QoiPixel& p) { return (p.r * 3u + p.g * 5u + p.b * 7u + p.a * 11u) % 64; }

} // namespace

Bytes makeTga(const TgaLayout& l)
{
    Bytes header(18, 0);
    header[0] = static_cast<uint8_t>(l.imageId.size());
    header[1] = l.withMap ? 1 : 0;
    header[2] = l.imageType;
    if (l.withMap) {
        putLe(header, 3, l.mapFirst, 2);
        putLe(header, 5, static_cast<uint32_t>(l.map.size()), 2);
        header[7] = l.mapEntryBits;
    }
    putLe(header, 12, l.width, 2);
    putLe(header, 14, l.height, 2);
    header[16] = l.depth;
    // Bits 0x10 and 0x20 tell the reader how tgaLineUnits ordered the columns and lines.
    header[17] = static_cast<uint8_t>(l.alphaBits | (l.rightToLeft ? 0x10 : 0) | (l.topFirst ? 0x20 : 0));
    Bytes body(l.imageId);
    for (const Rgba& c : l.map) {
        Bytes entry = mapEntry(l.mapEntryBits, c);
        body.insert(body.end(), entry.begin(), entry.end());
    }
    const bool runLength = (l.imageType & 8) != 0;
    std::vector<Bytes> all;
    for (uint32_t s = 0; s < l.height; ++s) {
        std::vector<Bytes> units = tgaLineUnits(l, s);
        if (!runLength) {
            for (const Bytes& unit : units)
                body.insert(body.end(), unit.begin(), unit.end());
        } else if (l.runsAcrossLines) {
            // Packing waits until every line is gathered, so that one packet can hold the end of a
            // line and the start of the next.
            all.insert(all.end(), units.begin(), units.end());
        } else {
            encodeTgaPackets(units, body);
        }
    }
    if (runLength && l.runsAcrossLines)
        encodeTgaPackets(all, body);
    body.insert(body.end(), l.trailer.begin(), l.trailer.end());
    // Sized once: growing the 18-byte header trips g++ 12's -Warray-bounds
    // at -O3, a false alarm.
    Bytes tga(header.size() + body.size());
    std::copy(header.begin(), header.end(), tga.begin());
    std::copy(body.begin(), body.end(), tga.begin() + static_cast<ptrdiff_t>(header.size()));
    return tga;
}

uint32_t pcxPlaneBytes(const PcxLayout& l)
{
    return l.planeBytes != 0 ? l.planeBytes : (l.width * l.bits + 7) / 8;
}

Bytes makePcx(const PcxLayout& l)
{
    Bytes pcx(128, 0);
    pcx[0] = 0x0A;
    pcx[1] = l.version;
    pcx[2] = 1;
    pcx[3] = l.bits;
    putLe(pcx, 4, l.left, 2);
    putLe(pcx, 6, l.top, 2);
    // The right and bottom edges are inclusive: left 5 and width 10 give 14.
    putLe(pcx, 8, l.left + l.width - 1, 2);
    putLe(pcx, 10, l.top + l.height - 1, 2);
    putLe(pcx, 12, 72, 2);
    putLe(pcx, 14, 72, 2);
    for (size_t i = 0; i < 16; ++i)
        std::memcpy(&pcx[16 + 3 * i], l.headerPalette[i].data(), 3);
    pcx[65] = l.planes;
    putLe(pcx, 66, pcxPlaneBytes(l), 2);
    putLe(pcx, 68, 1, 2);
    Bytes stream;
    for (uint32_t y = 0; y < l.height; ++y) {
        for (unsigned plane = 0; plane < l.planes; ++plane) {
            Bytes line = pcxPlaneLine(l, y, plane);
            if (l.runsAcrossLines)
                stream.insert(stream.end(), line.begin(), line.end());
            else
                encodePcxRuns(line, pcx);
        }
    }
    if (l.runsAcrossLines)
        encodePcxRuns(stream, pcx);
    if (!l.endPalette.empty()) {
        pcx.push_back(0x0C);
        // The palette always fills 256 entries, however few are given, so with an empty trailer
        // its marker stands 769 bytes before the end of the file.
        for (size_t i = 0; i < 256; ++i) {
            Rgb c = i < l.endPalette.size() ? l.endPalette[i] : Rgb{};
            pcx.insert(pcx.end(), c.begin(), c.end());
        }
    }
    pcx.insert(pcx.end(), l.trailer.begin(), l.trailer.end());
    return pcx;
}

Bytes makeQoi(const QoiLayout& l)
{
    Bytes qoi = {'q', 'o', 'i', 'f'};
    appendBe(qoi, l.width);
    appendBe(qoi, l.height);
    qoi.push_back(l.channels);
    qoi.push_back(l.colourSpace);
    QoiPixel index[64] = {};
    // Decoding starts from opaque black, so a first pixel of that colour begins a run.
    QoiPixel previous;
    unsigned run = 0;
    const uint64_t pixels = uint64_t{l.width} * l.height;
    // With a zero width there are no pixels, so the divisions by it never run.
    for (uint64_t i = 0; i < pixels; ++i) {
        const Rgba c = l.rgba(static_cast<uint32_t>(i % l.width), static_cast<uint32_t>(i / l.width));
        // With three channels alpha is held at 255, so it never differs and the five-byte chunk
        // below is not used.
        const QoiPixel p{c[0], c[1], c[2], l.channels == 4 ? c[3] : uint8_t{255}};
        if (p == previous) {
            ++run;
            // A run ends at 62 because 63 and 64 would give the bytes 0xFE and 0xFF, which mark
            // full pixels. The last pixel also ends it, as no later one would write it out.
            if (run == 62 || i + 1 == pixels) {
                qoi.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
                run = 0;
            }
            continue;
        }
        // The waiting run belongs before the chunk of the pixel that broke it.
        if (run > 0) {
            qoi.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
            run = 0;
        }
        const unsigned hash = qoiHash(p);
        if (index[hash] == p) {
            qoi.push_back(static_cast<uint8_t>(hash));
        } else {
            index[hash] = p;
            // Differences wrap modulo 256, as the decoder's additions do: from 255 to 1 is +2.
            const int dr = static_cast<int8_t>(p.r - previous.r);
            const int dg = static_cast<int8_t>(p.g - previous.g);
            const int db = static_cast<int8_t>(p.b - previous.b);
            const int drg = dr - dg;
            const int dbg = db - dg;
            if (p.a != previous.a) {
                qoi.insert(qoi.end(), {0xFF, p.r, p.g, p.b, p.a});
            } else if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                // Each difference is stored plus 2 in two bits: 1, 0, -2 gives 0x78.
                qoi.push_back(static_cast<uint8_t>(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
            } else if (dg >= -32 && dg <= 31 && drg >= -8 && drg <= 7 && dbg >= -8 && dbg <= 7) {
                // Red and blue are stored relative to green's difference: 10, 8, 5 leaves 2 and -3
                // beside green's 8, giving 0xA8 0xA5.
                qoi.push_back(static_cast<uint8_t>(0x80 | (dg + 32)));
                qoi.push_back(static_cast<uint8_t>((drg + 8) << 4 | (dbg + 8)));
            } else {
                qoi.insert(qoi.end(), {0xFE, p.r, p.g, p.b});
            }
        }
        previous = p;
    }
    qoi.insert(qoi.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return qoi;
}

Bytes makeIco(const std::vector<IcoImage>& entries, uint16_t type, const std::vector<size_t>& storage)
{
    // storage sets the order of the pictures in the file, apart from that of the directory; an
    // entry it leaves out keeps offset 0 and its picture is not written.
    std::vector<size_t> order = storage;
    if (order.empty())
        for (size_t i = 0; i < entries.size(); ++i)
            order.push_back(i);
    std::vector<uint32_t> offsets(entries.size(), 0);
    // Pictures follow the 6-byte header and 16 bytes per entry. Two pictures of 100 and 40 bytes
    // stored as {1, 0} start at 78 and 38.
    uint32_t at = static_cast<uint32_t>(6 + 16 * entries.size());
    for (size_t i : order) {
        offsets[i] = at;
        at += static_cast<uint32_t>(entries[i].picture.size());
    }
    Bytes ico;
    appendLe(ico, 0, 2);
    appendLe(ico, type, 2);
    appendLe(ico, static_cast<uint32_t>(entries.size()), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        const IcoImage& e = entries[i];
        ico.insert(ico.end(), {e.width, e.height, e.colours, 0});
        appendLe(ico, e.planes, 2);
        appendLe(ico, e.bits, 2);
        appendLe(ico, static_cast<uint32_t>(e.picture.size()), 4);
        appendLe(ico, offsets[i], 4);
    }
    // This must follow the same order as the offset loop, or the directory points at the wrong
    // pictures.
    for (size_t i : order)
        ico.insert(ico.end(), entries[i].picture.begin(), entries[i].picture.end());
    return ico;
}

Bytes makeIconBitmap(const BmpPicture& picture, const BmpVariant& variant,
                     const std::function<bool(int x, int y)>& masked)
{
    Bytes bmp = makeBmpVariant(picture, variant);
    // An icon holds the bitmap without its 14-byte file header.
    Bytes entry(bmp.begin() + 14, bmp.end());
    // The height field counts the colour lines and the mask lines together, hence twice the
    // picture's height.
    putLe(entry, 8, static_cast<uint32_t>(2 * picture.height), 4);
    // Mask lines are padded to four bytes: width 33 takes 8.
    const size_t maskLine = (static_cast<size_t>(picture.width) + 31) / 32 * 4;
    for (int line = 0; line < picture.height; ++line) {
        // The mask is stored bottom line first.
        const int y = picture.height - 1 - line;
        Bytes bits(maskLine, 0);
        for (int x = 0; x < picture.width; ++x)
            if (masked(x, y))
                bits[static_cast<size_t>(x) / 8] = static_cast<uint8_t>(bits[static_cast<size_t>(x) / 8] | 0x80u >> (x % 8));
        entry.insert(entry.end(), bits.begin(), bits.end());
    }
    return entry;
}

} // namespace dithra::test
