/*
 * Writes GIF files from a layout and works out the RGB picture a viewer should show for its first
 * frame. Pixel indices pass through three stages: they are put in stored row order, turned into
 * LZW codes, then packed into bits and cut into sub-blocks. The code maker and the packer each
 * track the growth of the table on their own, and must agree on when it starts again. A frame can
 * bring its own codes, code size or block size, or leave out its data, so tests can form unusual
 * streams.
 */
#include "support/gif_files.h"

#include <algorithm>
#include <map>
#include <utility>

namespace dithra::test {

namespace {

constexpr unsigned MAX_CODE_BITS = 12;
constexpr unsigned TABLE_CODES = 1u << MAX_CODE_BITS;

// The smallest width whose power of two holds the colours, at least 1: five colours need 3 bits
// and so a table of 8. The format can state only powers of two, so putTable fills the rest with
// black.
unsigned tableBits(size_t colours)
{
    unsigned bits = 1;
    while ((size_t{1} << bits) < colours)
        ++bits;
    return bits;
}

void putTable(Bytes& gif, const std::vector<Rgb>& colours)
{
    const unsigned entries = gifTableEntries(colours.size());
    for (unsigned i = 0; i < entries; ++i) {
        const Rgb colour = i < colours.size() ? colours[i] : Rgb{0, 0, 0};
        gif.insert(gif.end(), colour.begin(), colour.end());
    }
}

// The flags' low bits for a table: its size as 2^(1 + n).
uint8_t tableFlags(const std::vector<Rgb>& colours)
{
    // The top bit says a table follows, and the low bits hold the width less one. Five colours
    // give 0x82.
    return colours.empty() ? uint8_t{0} : static_cast<uint8_t>(0x80 | (tableBits(colours.size()) - 1));
}

// Packs codes from the low bit up, each at the width a decoder reads it
// at: the width grows once the table the codes build fills it.
Bytes packCodes(const std::vector<unsigned>& codes, unsigned minimumBits)
{
    const unsigned clear = 1u << minimumBits;
    // The two codes after the literals are clear and end, so the first free entry is clear + 2.
    unsigned next = clear + 2;
    unsigned width = minimumBits + 1;
    bool first = true;
    Bytes packed;
    uint32_t bits = 0;
    unsigned count = 0;
    for (unsigned code : codes) {
        bits |= (code & ((1u << width) - 1)) << count;
        count += width;
        while (count >= 8) {
            packed.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
        if (code == clear) {
            next = clear + 2;
            width = minimumBits + 1;
            first = true;
            continue;
        }
        // A decoder adds an entry for each code but the first after a clear, which has no
        // predecessor. With 2 minimum bits, next starts at 6 and the width at 3: the second and
        // third codes bring next to 8, so the fourth is written with 4 bits. At 12 bits the width
        // stays, even with the table full.
        if (!first && next < TABLE_CODES && ++next == (1u << width) && width < MAX_CODE_BITS)
            ++width;
        first = false;
    }
    // The last byte is padded with zeros at its high end.
    if (count > 0)
        packed.push_back(static_cast<uint8_t>(bits));
    return packed;
}

void putSubBlocks(Bytes& gif, const Bytes& data, size_t blockBytes)
{
    // A block's length is a single byte and 0 ends the list, so the size is held to 1 to 255. With
    // 255, 300 bytes become blocks of 255 and 45. Empty data leaves just the closing 0.
    const size_t step = std::clamp<size_t>(blockBytes, 1, 255);
    for (size_t at = 0; at < data.size(); at += step) {
        const size_t size = std::min(step, data.size() - at);
        gif.push_back(static_cast<uint8_t>(size));
        gif.insert(gif.end(), data.begin() + static_cast<ptrdiff_t>(at),
                   data.begin() + static_cast<ptrdiff_t>(at + size));
    }
    gif.push_back(0);
}

void putExtension(Bytes& gif, uint8_t label, const Bytes& data)
{
    gif.push_back(0x21);
    gif.push_back(label);
    putSubBlocks(gif, data, 255);
}

} // namespace

unsigned gifTableEntries(size_t colours) { return 1u << tableBits(colours); }

// Extends the current prefix while the table knows it, else sends its code and adds the longer
// string. With 2 minimum bits the indices 1 1 1 1 give 4 1 6 1 5: clear, a literal, the new entry
// for "1 1", a literal, end.
std::vector<unsigned> gifCodesOf(const Bytes& indices, unsigned minimumBits, bool clearWhenFull)
{
    const unsigned clear = 1u << minimumBits;
    std::vector<unsigned> codes{clear};
    if (indices.empty()) {
        codes.push_back(clear + 1);
        return codes;
    }
    std::map<std::pair<unsigned, uint8_t>, unsigned> table;
    unsigned next = clear + 2;
    unsigned prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const auto found = table.find({prefix, indices[i]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        codes.push_back(prefix);
        // A full table takes no more entries. Without clearWhenFull the frozen table codes the
        // rest of the picture; with it a clear code is sent and both sides start afresh.
        if (next < TABLE_CODES)
            table[{prefix, indices[i]}] = next++;
        if (next == TABLE_CODES && clearWhenFull) {
            codes.push_back(clear);
            table.clear();
            next = clear + 2;
        }
        prefix = indices[i];
    }
    codes.push_back(prefix);
    codes.push_back(clear + 1);
    return codes;
}

Bytes gifStoredIndices(const GifFrame& frame)
{
    std::vector<uint32_t> rows;
    if (frame.interlaced) {
        // The four interlace passes as first row and step. Eight rows are stored in the order 0 4
        // 2 6 1 3 5 7.
        for (auto [first, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
            for (uint32_t y = first; y < frame.height; y += step)
                rows.push_back(y);
    } else {
        for (uint32_t y = 0; y < frame.height; ++y)
            rows.push_back(y);
    }
    Bytes indices;
    for (uint32_t y : rows)
        for (uint32_t x = 0; x < frame.width; ++x)
            indices.push_back(frame.index(x, y));
    return indices;
}

Bytes makeGif(const GifLayout& layout)
{
    const char* signature = layout.version87 ? "GIF87a" : "GIF89a";
    Bytes gif(signature, signature + 6);
    appendLittle(gif, layout.width, 2);
    appendLittle(gif, layout.height, 2);
    gif.push_back(static_cast<uint8_t>(tableFlags(layout.colours) | 0x70));
    gif.push_back(layout.background);
    gif.push_back(0);
    if (!layout.colours.empty())
        putTable(gif, layout.colours);
    if (layout.comment) {
        const char* text = "made by the tests";
        putExtension(gif, 0xFE, Bytes(text, text + 17));
        const char* loop = "NETSCAPE2.0";
        Bytes application(loop, loop + 11);
        putExtension(gif, 0xFF, application);
    }
    for (const GifFrame& frame : layout.frames) {
        if (frame.transparent >= 0 || frame.controlBlock) {
            const bool transparent = frame.transparent >= 0;
            // The lowest flag bit, set in 0x05 and not in 0x04, tells a viewer that the
            // transparent index near the end counts. A control block without transparency can thus
            // hold 0 there without hiding colour 0.
            gif.insert(gif.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(transparent ? 0x05 : 0x04), 10, 0,
                                   static_cast<uint8_t>(transparent ? frame.transparent : 0), 0});
        }
        gif.push_back(0x2C);
        appendLittle(gif, frame.left, 2);
        appendLittle(gif, frame.top, 2);
        appendLittle(gif, frame.width, 2);
        appendLittle(gif, frame.height, 2);
        gif.push_back(static_cast<uint8_t>(tableFlags(frame.colours) | (frame.interlaced ? 0x40 : 0)));
        if (!frame.colours.empty())
            putTable(gif, frame.colours);
        const size_t colours = frame.colours.empty() ? layout.colours.size() : frame.colours.size();
        // GIF wants at least 2 here, even for a two-colour table. The inner minimum covers a frame
        // with no table at all.
        const unsigned bits = frame.minimumCodeBits != 0 ? frame.minimumCodeBits
                                                          : std::max(2u, tableBits(std::max<size_t>(colours, 2)));
        gif.push_back(static_cast<uint8_t>(bits));
        const std::vector<unsigned> codes =
            frame.codes.empty() ? gifCodesOf(gifStoredIndices(frame), bits, frame.clearWhenFull) : frame.codes;
        // Without data the frame still gets its code size and the closing empty block, so the
        // parts after it stay readable.
        putSubBlocks(gif, frame.noData ? Bytes{} : packCodes(codes, bits), frame.blockBytes);
    }
    if (layout.trailer)
        gif.push_back(0x3B);
    return gif;
}

Bytes gifShownRgb(const GifLayout& layout)
{
    // Starting from white leaves white wherever the frame does not reach or is transparent.
    Bytes rgb(3 * size_t{layout.width} * layout.height, 255);
    const GifFrame& frame = layout.frames.at(0);
    const std::vector<Rgb>& colours = frame.colours.empty() ? layout.colours : frame.colours;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t index = frame.index(x, y);
            // A negative transparent value matches no index, so each pixel is then drawn.
            if (static_cast<int>(index) == frame.transparent)
                continue;
            const Rgb colour = index < colours.size() ? colours[index] : Rgb{0, 0, 0};
            // The frame is placed on the screen without clipping, so it must fit inside it. On a
            // screen 10 wide, a frame at left 2, top 1 puts its pixel (3, 0) at 3 * (10 + 2 + 3) =
            // 45.
            const size_t at = 3 * ((size_t{frame.top} + y) * layout.width + frame.left + x);
            std::copy(colour.begin(), colour.end(), rgb.begin() + static_cast<ptrdiff_t>(at));
        }
    }
    return rgb;
}

} // namespace dithra::test
