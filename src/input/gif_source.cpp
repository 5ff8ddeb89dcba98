#include "input/gif_source.h"

#include "core/gray.h"
#include "input/source_limits.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifdef DITHRA_WITH_GIF
#include <gif_lib.h>
#endif

namespace dithra {

namespace {

// "GIF87a" or "GIF89a": the signature and the version.
constexpr size_t GIF_SIGNATURE_BYTES = 6;

bool recogniseGif(const FormatHead& head)
{
    if (head.count < GIF_SIGNATURE_BYTES || std::memcmp(head.bytes, "GIF8", 4) != 0)
        return false;
    return (head.bytes[4] == '7' || head.bytes[4] == '9') && head.bytes[5] == 'a';
}

} // namespace

#ifndef DITHRA_WITH_GIF

const PictureFormat GIF_FORMAT = unbuiltFormat("GIF", "giflib", ".GIF", recogniseGif);

#else

namespace {

// A GIF file, as giflib reads it for us:
//
//   "GIF87a" or "GIF89a"
//   logical screen: width, height (16 bits each), flags (bit 7: a global
//                   colour table of 2^(1 + low 3 bits) entries follows),
//                   background index, pixel aspect
//   records, up to the trailer (3Bh):
//     21h extension: a label, then sub-blocks (a length byte, that many
//         bytes) up to an empty one; label F9h, the graphic control
//         block, gives the transparent index of the next frame
//     2Ch frame: left, top, width, height (16 bits each), flags (bit 7: a
//         local colour table; bit 6: interlaced), the table, the LZW
//         minimum code size, then the codes in sub-blocks
//
// The codes are packed from the low bit of each byte. With a minimum code
// size of m, codes 0 to 2^m - 1 are colour indices, 2^m clears the table,
// 2^m + 1 ends the data, and each later code adds an entry to the table:
// the string of the code before it followed by the first index of its own
// string. Codes start m + 1 bits wide and widen by one bit once the table
// has filled the width, up to 12 bits (4096 entries); a full table stays
// as it is until the next clear.

constexpr unsigned MAX_CODE_BITS = 12;
constexpr unsigned TABLE_CODES = 1u << MAX_CODE_BITS;
// Below 2 the first codes would not fit their width; the format asks for
// at least 2 (a two-colour picture too) and for at most 8.
constexpr int MIN_MINIMUM_CODE_BITS = 2;
constexpr unsigned MAX_COLOURS = 256;
constexpr int NO_CODE = -1;
constexpr uint8_t WHITE[3] = {255, 255, 255};

// An interlaced frame stores its rows in four passes.
struct InterlacePass {
    uint32_t first;
    uint32_t step;
};
constexpr InterlacePass INTERLACE_PASSES[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

enum class LzwResult {
    OK,
    DAMAGED,          // a code the table does not hold, or data ending before the last pixel
    READ_FAILED,      // the file ended (or could not be read) inside the data
    OUTSIDE_PALETTE,  // an index beyond the colour table
};

// The decoder of one frame's codes. A string that runs past the end of a
// line leaves its rest in pending for the next line.
struct LzwDecoder {
    GifFileType* gif = nullptr;
    const uint8_t* block = nullptr;   // the unread rest of the current sub-block
    unsigned blockLeft = 0;
    bool blocksEnded = false;         // the empty sub-block after the data has been read
    uint32_t bits = 0;                // read ahead, lowest first
    unsigned bitCount = 0;
    unsigned minimumBits = 0;
    unsigned clearCode = 0;
    unsigned endCode = 0;
    unsigned nextCode = 0;            // the entry the next code adds
    unsigned codeBits = 0;
    int previous = NO_CODE;           // none at the start and after a clear
    const bool* allowed = nullptr;    // the indices the frame may use
    uint16_t prefix[TABLE_CODES] = {};
    uint8_t suffix[TABLE_CODES] = {};
    uint8_t first[TABLE_CODES] = {};
    uint16_t length[TABLE_CODES] = {};
    uint8_t pending[TABLE_CODES] = {};
    unsigned pendingStart = 0;
    unsigned pendingEnd = 0;
};

void clearTable(LzwDecoder& lzw)
{
    lzw.nextCode = lzw.endCode + 1;
    lzw.codeBits = lzw.minimumBits + 1;
    lzw.previous = NO_CODE;
}

void startLzw(LzwDecoder& lzw, GifFileType* gif, unsigned minimumBits, const uint8_t* firstBlock,
              const bool* allowed)
{
    lzw.gif = gif;
    lzw.minimumBits = minimumBits;
    lzw.clearCode = 1u << minimumBits;
    lzw.endCode = lzw.clearCode + 1;
    lzw.allowed = allowed;
    for (unsigned code = 0; code < lzw.clearCode; ++code) {
        lzw.suffix[code] = static_cast<uint8_t>(code);
        lzw.first[code] = static_cast<uint8_t>(code);
        lzw.length[code] = 1;
    }
    clearTable(lzw);
    lzw.blocksEnded = firstBlock == nullptr;
    lzw.block = firstBlock == nullptr ? nullptr : firstBlock + 1;
    lzw.blockLeft = firstBlock == nullptr ? 0 : firstBlock[0];
}

// The next code; false when the data ends first, result saying how.
bool readCode(LzwDecoder& lzw, unsigned& code, LzwResult& result)
{
    while (lzw.bitCount < lzw.codeBits) {
        if (lzw.blockLeft == 0) {
            if (lzw.blocksEnded) {
                result = LzwResult::DAMAGED;
                return false;
            }
            GifByteType* block = nullptr;
            if (DGifGetCodeNext(lzw.gif, &block) == GIF_ERROR) {
                result = LzwResult::READ_FAILED;
                return false;
            }
            lzw.blocksEnded = block == nullptr;
            lzw.block = block == nullptr ? nullptr : block + 1;
            lzw.blockLeft = block == nullptr ? 0 : block[0];
            continue;
        }
        lzw.bits |= uint32_t{*lzw.block++} << lzw.bitCount;
        --lzw.blockLeft;
        lzw.bitCount += 8;
    }
    code = lzw.bits & ((1u << lzw.codeBits) - 1);
    lzw.bits >>= lzw.codeBits;
    lzw.bitCount -= lzw.codeBits;
    return true;
}

// The string of code, written backwards so that it ends just before end.
void writeString(const LzwDecoder& lzw, unsigned code, uint8_t* end)
{
    while (code >= lzw.clearCode) {
        *--end = lzw.suffix[code];
        code = lzw.prefix[code];
    }
    *--end = static_cast<uint8_t>(code);
}

// The next count indices of the frame.
LzwResult decodeIndices(LzwDecoder& lzw, uint8_t* out, uint32_t count)
{
    uint32_t done = std::min<uint32_t>(lzw.pendingEnd - lzw.pendingStart, count);
    std::memcpy(out, lzw.pending + lzw.pendingStart, done);
    lzw.pendingStart += done;
    while (done < count) {
        unsigned code = 0;
        LzwResult result = LzwResult::OK;
        if (!readCode(lzw, code, result))
            return result;
        if (code == lzw.clearCode) {
            clearTable(lzw);
            continue;
        }
        // The end of the data, or a code of no entry: nothing to take the
        // frame's remaining pixels from.
        if (code == lzw.endCode || code > lzw.nextCode || (lzw.previous == NO_CODE && code > lzw.endCode))
            return LzwResult::DAMAGED;
        // Every index of every string came in once as a code of its own.
        if (code < lzw.clearCode && !lzw.allowed[code])
            return LzwResult::OUTSIDE_PALETTE;
        if (lzw.previous != NO_CODE && lzw.nextCode < TABLE_CODES) {
            const auto previous = static_cast<unsigned>(lzw.previous);
            // The code just being defined (code == nextCode) is the previous
            // string and its own first index.
            const unsigned firstIndex = code == lzw.nextCode ? lzw.first[previous] : lzw.first[code];
            lzw.prefix[lzw.nextCode] = static_cast<uint16_t>(previous);
            lzw.suffix[lzw.nextCode] = static_cast<uint8_t>(firstIndex);
            lzw.first[lzw.nextCode] = lzw.first[previous];
            lzw.length[lzw.nextCode] = static_cast<uint16_t>(lzw.length[previous] + 1);
            if (++lzw.nextCode == (1u << lzw.codeBits) && lzw.codeBits < MAX_CODE_BITS)
                ++lzw.codeBits;
        }
        lzw.previous = static_cast<int>(code);
        const unsigned size = lzw.length[code];
        if (done + size <= count) {
            writeString(lzw, code, out + done + size);
            done += size;
            continue;
        }
        writeString(lzw, code, lzw.pending + size);
        const uint32_t fits = count - done;
        std::memcpy(out + done, lzw.pending, fits);
        lzw.pendingStart = fits;
        lzw.pendingEnd = size;
        done = count;
    }
    return LzwResult::OK;
}

// Past the codes after the frame's last pixel, up to its empty sub-block.
bool skipRestOfData(LzwDecoder& lzw)
{
    while (!lzw.blocksEnded) {
        GifByteType* block = nullptr;
        if (DGifGetCodeNext(lzw.gif, &block) == GIF_ERROR)
            return false;
        lzw.blocksEnded = block == nullptr;
    }
    return true;
}

struct GifReader : ReaderState {
    GifFileType* gif = nullptr;
    FormatInput* input = nullptr;   // while a call of the library runs
    bool endedEarly = false;        // a read of the file came up short
    uint32_t width = 0;             // of the logical screen
    uint32_t height = 0;
    uint32_t left = 0;              // the first frame's place on it
    uint32_t top = 0;
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    bool interlaced = false;
    bool covers = false;            // the frame fills the whole screen
    bool paletteLines = true;       // else red, green, blue
    uint8_t whiteIndex = 0;         // PALETTE: the entry for what the frame leaves uncovered
    uint8_t palette[MAX_COLOURS][3] = {};
    bool allowed[MAX_COLOURS] = {};
    LzwDecoder lzw;
    bool fileDone = false;          // read to the trailer
    uint32_t nextLine = 0;
    bool blankDelivered = false;    // the line just delivered is one the frame does not reach
    std::vector<uint8_t> frame;     // interlaced: every index of the frame
    std::vector<uint8_t> indices;   // one line of the frame
    std::vector<uint8_t> canvas;    // a screen line with a frame line in it
    std::vector<uint8_t> blank;     // a screen line the frame leaves uncovered

    ~GifReader() override
    {
        if (gif != nullptr)
            DGifCloseFile(gif, nullptr);
    }
};

int readFromInput(GifFileType* gif, GifByteType* destination, int count)
{
    auto* reader = static_cast<GifReader*>(gif->UserData);
    if (count <= 0)
        return 0;
    if (readBytes(reader->input->platform, reader->input->file, destination, static_cast<size_t>(count)))
        return count;
    reader->endedEarly = true;
    return 0;
}

Status damaged(const std::string& name) { return fail(RunError::CANT_DECODE, name, "GIF"); }

// A short file is one that ends early; anything else giflib refuses is
// damage (an unknown record, a code size beyond 8 bits).
Status refusal(const GifReader& reader, const std::string& name)
{
    if (reader.endedEarly)
        return fail(RunError::ABNORMAL_END, name);
    if (reader.gif != nullptr && reader.gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    return damaged(name);
}

Status refusalOf(const GifReader& reader, LzwResult result, const std::string& name)
{
    switch (result) {
    case LzwResult::OK: return {};
    case LzwResult::DAMAGED: return damaged(name);
    case LzwResult::OUTSIDE_PALETTE: return fail(RunError::OUTSIDE_PALETTE, name);
    case LzwResult::READ_FAILED: break;
    }
    return refusal(reader, name);
}

// An extension's sub-blocks after the first, up to the empty one.
bool skipExtension(GifFileType* gif, GifByteType* block)
{
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    }
    return true;
}

// The records up to the first frame's header, which giflib keeps in
// gif->Image; transparent is the index its graphic control block makes
// transparent, or -1.
Status readToFirstFrame(GifReader& reader, const std::string& name, int& transparent)
{
    GifFileType* gif = reader.gif;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return refusal(reader, name);
        if (type == TERMINATE_RECORD_TYPE)
            return damaged(name);  // a file without a picture
        if (type == IMAGE_DESC_RECORD_TYPE)
            return DGifGetImageHeader(gif) == GIF_ERROR ? refusal(reader, name) : Status{};
        int label = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &label, &block) == GIF_ERROR)
            return refusal(reader, name);
        if (label == GRAPHICS_EXT_FUNC_CODE) {
            GraphicsControlBlock control{};
            if (block == nullptr || DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
                return damaged(name);
            transparent = control.TransparentColor;
        }
        if (!skipExtension(gif, block))
            return refusal(reader, name);
    }
}

// Past the records after the first frame, up to the trailer; later
// frames' codes are read over, not decoded.
Status readToTrailer(GifReader& reader, const std::string& name)
{
    GifFileType* gif = reader.gif;
    if (!skipRestOfData(reader.lzw))
        return refusal(reader, name);
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return refusal(reader, name);
        if (type == TERMINATE_RECORD_TYPE)
            break;
        GifByteType* block = nullptr;
        if (type == EXTENSION_RECORD_TYPE) {
            int label = 0;
            if (DGifGetExtension(gif, &label, &block) == GIF_ERROR || !skipExtension(gif, block))
                return refusal(reader, name);
            continue;
        }
        int codeSize = 0;
        if (DGifGetImageHeader(gif) == GIF_ERROR || DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
            return refusal(reader, name);
        while (block != nullptr) {
            if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
                return refusal(reader, name);
        }
    }
    reader.fileDone = true;
    return {};
}

// The colours of the frame's table, the transparent index made white, and
// the entry that shows what the frame leaves uncovered: the transparent
// index, a white entry, or a white one added after the table. A full
// table without white gives red, green, blue lines instead.
void choosePalette(GifReader& reader, const ColorMapObject& colours, int transparent, StoredPicture& picture)
{
    const auto count = static_cast<unsigned>(std::clamp(colours.ColorCount, 0, int{MAX_COLOURS}));
    for (unsigned i = 0; i < count; ++i) {
        reader.palette[i][0] = colours.Colors[i].Red;
        reader.palette[i][1] = colours.Colors[i].Green;
        reader.palette[i][2] = colours.Colors[i].Blue;
        reader.allowed[i] = true;
    }
    unsigned entries = count;
    if (transparent >= 0 && transparent < int{MAX_COLOURS}) {
        const auto index = static_cast<unsigned>(transparent);
        std::memcpy(reader.palette[index], WHITE, 3);
        reader.allowed[index] = true;
        entries = std::max(entries, index + 1);
    }
    if (!reader.covers) {
        unsigned white = 0;
        while (white < entries && !(reader.allowed[white] && std::memcmp(reader.palette[white], WHITE, 3) == 0))
            ++white;
        if (white == entries && entries < MAX_COLOURS)
            std::memcpy(reader.palette[entries++], WHITE, 3);
        reader.paletteLines = white < entries;
        reader.whiteIndex = static_cast<uint8_t>(std::min(white, MAX_COLOURS - 1));
    }
    if (!reader.paletteLines)
        return;
    picture.layout = LineLayout::PALETTE;
    picture.bitsPerPixel = 8;
    picture.paletteEntries = entries;
    for (unsigned i = 0; i < entries; ++i) {
        std::memcpy(picture.paletteRgb[i], reader.palette[i], 3);
        picture.paletteGray[i] = grayOf(reader.palette[i][0], reader.palette[i][1], reader.palette[i][2]);
    }
}

Status openGif(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* reader = new (std::nothrow) GifReader;
    if (reader == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(reader);
    reader->input = &input;
    const std::string& name = input.file.name;
    int error = 0;
    reader->gif = DGifOpen(reader, readFromInput, &error);
    if (reader->gif == nullptr)
        return error == D_GIF_ERR_NOT_ENOUGH_MEM ? fail(RunError::NOT_ENOUGH_MEMORY) : refusal(*reader, name);
    int transparent = NO_TRANSPARENT_COLOR;
    Status status = readToFirstFrame(*reader, name, transparent);
    if (!status.ok())
        return status;

    const GifFileType& gif = *reader->gif;
    const GifImageDesc& image = gif.Image;
    const ColorMapObject* colours = image.ColorMap != nullptr ? image.ColorMap : gif.SColorMap;
    // A frame must lie on the screen; one of no pixels is no picture.
    if (colours == nullptr || image.Width <= 0 || image.Height <= 0 || image.Left < 0 || image.Top < 0 ||
        image.Left + image.Width > gif.SWidth || image.Top + image.Height > gif.SHeight)
        return damaged(name);
    reader->width = static_cast<uint32_t>(gif.SWidth);
    reader->height = static_cast<uint32_t>(gif.SHeight);
    reader->left = static_cast<uint32_t>(image.Left);
    reader->top = static_cast<uint32_t>(image.Top);
    reader->frameWidth = static_cast<uint32_t>(image.Width);
    reader->frameHeight = static_cast<uint32_t>(image.Height);
    reader->interlaced = image.Interlace;
    reader->covers = reader->frameWidth == reader->width && reader->frameHeight == reader->height;
    choosePalette(*reader, *colours, transparent, picture);
    picture.width = reader->width;
    picture.height = reader->height;
    return {};
}

Status planGif(FormatInput& input, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    GifReader& reader = readerOf<GifReader>(state);
    width = reader.width;
    height = reader.height;
    if (reader.interlaced)
        return checkWholePictureMemory(input.platform, input.file.name,
                                       uint64_t{reader.frameWidth} * reader.frameHeight);
    return {};
}

// The frame's codes begin; an interlaced frame is decoded here, whole.
Status startGif(FormatInput& input, ReaderState& state)
{
    GifReader& reader = readerOf<GifReader>(state);
    reader.input = &input;
    const std::string& name = input.file.name;
    const size_t lineBytes = (reader.paletteLines ? 1 : 3) * size_t{reader.width};
    reader.blank.assign(lineBytes, reader.paletteLines ? reader.whiteIndex : uint8_t{255});
    reader.canvas = reader.blank;
    reader.indices.assign(reader.frameWidth, 0);

    int minimumBits = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(reader.gif, &minimumBits, &block) == GIF_ERROR)
        return refusal(reader, name);
    if (minimumBits < MIN_MINIMUM_CODE_BITS)
        return damaged(name);
    startLzw(reader.lzw, reader.gif, static_cast<unsigned>(minimumBits), block, reader.allowed);
    if (!reader.interlaced)
        return {};
    reader.frame.assign(size_t{reader.frameWidth} * reader.frameHeight, 0);
    for (const InterlacePass& pass : INTERLACE_PASSES) {
        for (uint32_t row = pass.first; row < reader.frameHeight; row += pass.step) {
            LzwResult result = decodeIndices(reader.lzw, reader.frame.data() + size_t{row} * reader.frameWidth,
                                             reader.frameWidth);
            if (result != LzwResult::OK)
                return refusalOf(reader, result, name);
        }
    }
    return readToTrailer(reader, name);
}

// The frame's row of screen line y, decoded when the frame is streamed;
// null for a line the frame does not reach.
Status frameRowOf(GifReader& reader, uint32_t y, const std::string& name, const uint8_t*& row)
{
    row = nullptr;
    if (y < reader.top || y - reader.top >= reader.frameHeight)
        return {};
    const uint32_t frameRow = y - reader.top;
    if (reader.interlaced) {
        row = reader.frame.data() + size_t{frameRow} * reader.frameWidth;
        return {};
    }
    LzwResult result = decodeIndices(reader.lzw, reader.indices.data(), reader.frameWidth);
    if (result != LzwResult::OK)
        return refusalOf(reader, result, name);
    row = reader.indices.data();
    return frameRow + 1 == reader.frameHeight ? readToTrailer(reader, name) : Status{};
}

Status readGifLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    GifReader& reader = readerOf<GifReader>(state);
    reader.input = &input;
    const uint8_t* row = nullptr;
    Status status = frameRowOf(reader, reader.nextLine++, input.file.name, row);
    if (!status.ok())
        return status;
    line = reader.blank.data();
    reader.blankDelivered = row == nullptr;
    if (row == nullptr)
        return {};
    if (reader.covers) {
        line = row;
        return {};
    }
    uint8_t* canvas = reader.canvas.data();
    line = canvas;
    if (reader.paletteLines) {
        std::memcpy(canvas + reader.left, row, reader.frameWidth);
        return {};
    }
    uint8_t* rgb = canvas + 3 * size_t{reader.left};
    for (uint32_t x = 0; x < reader.frameWidth; ++x, rgb += 3)
        std::memcpy(rgb, reader.palette[row[x]], 3);
    return {};
}

Status skipGifLine(FormatInput& input, ReaderState& state)
{
    GifReader& reader = readerOf<GifReader>(state);
    reader.input = &input;
    const uint8_t* row = nullptr;
    return frameRowOf(reader, reader.nextLine++, input.file.name, row);
}

// A line the frame does not reach is white throughout: a large screen
// around a small frame costs nothing in the reduction.
bool gifLineIsUniform(const ReaderState& state) { return static_cast<const GifReader&>(state).blankDelivered; }

} // namespace

const PictureFormat GIF_FORMAT = {
    .name = "GIF",
    .library = "giflib",
    .extensions = ".GIF",
    .built = true,
    .byName = false,
    .recognise = recogniseGif,
    .open = openGif,
    .plan = planGif,
    .start = startGif,
    .readLine = readGifLine,
    .skipLine = skipGifLine,
    .lineIsUniform = gifLineIsUniform,
};

#endif

} // namespace dithra
