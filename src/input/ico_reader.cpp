/*
 * Picks one picture out of an icon or cursor file and delivers it as lines of red, green and blue
 * bytes. Opening reads the directory, keeps the best entry, seeks to it and looks at its first
 * bytes: a PNG signature hands the rest of the work to the PNG row, anything else is read as a
 * bitmap. The two ways share one IcoReader, whose png pointer tells later calls which to take. For
 * a bitmap the order matters: planning sizes the line buffers, starting loads the colour and mask
 * lines and settles whether alpha or mask counts, and reading or skipping then moves one shared
 * line counter.
 */
#include "input/ico_reader.h"

#include "input/bmp_info.h"
#include "input/bmp_reader.h"
#include "input/line_colours.h"
#include "input/png_source.h"
#include "input/source_limits.h"

#include <cstring>
#include <new>
#include <vector>

namespace dithra {

namespace {

constexpr unsigned ICON = 1;
constexpr unsigned CURSOR = 2;
// A side of 0 in the directory stands for 256.
constexpr uint32_t FULL_SIDE = 256;
// An entry whose depth the directory does not tell: deeper than any.
constexpr unsigned UNTOLD_DEPTH = 256;

unsigned word(const uint8_t* bytes) { return bytes[0] | unsigned{bytes[1]} << 8; }

// Little-endian. The bytes are widened to unsigned before the shift, as a top byte of 128 or more
// shifted by 24 would not fit a signed int.
uint32_t longWord(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// 0 passes as well: a directory may leave the depth untold, and entryOf then goes by the colour
// count.
bool iconDepth(unsigned bits)
{
    return bits == 0 || bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

struct IcoEntry {
    uint64_t area = 0;
    unsigned depth = 0;
    uint32_t bytes = 0;
    uint32_t offset = 0;
};

// The word at 6 is a depth only in an icon, so a cursor is judged by its colour count. 16 colours
// give depth 4, as 1 << 4 is the first power not below 16; 17 would give 5. With neither figure
// the depth is 256, which beats a stated 32 at equal area.
IcoEntry entryOf(const uint8_t* bytes, unsigned type)
{
    IcoEntry entry;
    const uint32_t width = bytes[0] == 0 ? FULL_SIDE : bytes[0];
    const uint32_t height = bytes[1] == 0 ? FULL_SIDE : bytes[1];
    entry.area = uint64_t{width} * height;
    const unsigned colours = bytes[2];
    const unsigned bits = word(bytes + 6);
    if (type == ICON && bits != 0) {
        entry.depth = bits;
    } else if (colours != 0) {
        // The bits that many colours take.
        while ((1u << entry.depth) < colours)
            ++entry.depth;
    } else {
        entry.depth = UNTOLD_DEPTH;
    }
    entry.bytes = longWord(bytes + 8);
    entry.offset = longWord(bytes + 12);
    return entry;
}

// Both comparisons are strict, so that of equal entries the one found first stays.
bool largerEntry(const IcoEntry& candidate, const IcoEntry& best)
{
    return candidate.area > best.area || (candidate.area == best.area && candidate.depth > best.depth);
}

// With png set, the fields for the bitmap keep their defaults and must not be used.
struct IcoReader : ReaderState {
    ReaderPointer png;                // the entry is a PNG file: its reader
    BmpFormat bmp;                    // else a bitmap
    StoredPicture colours;            // its palette and stored layout
    uint32_t width = 0;
    uint32_t height = 0;              // of the picture, half the bitmap's
    uint32_t maskLineBytes = 0;
    bool withMask = true;             // a 32-bit entry may leave its mask out
    bool useAlpha = false;
    uint32_t nextLine = 0;
    std::vector<uint8_t> pixels;      // the colour lines, then the mask lines
    std::vector<uint8_t> bgr;         // a 16- or 32-bit line unpacked
    std::vector<uint8_t> rgb;         // the line delivered
};

bool recogniseIco(const FormatHead& head) { return plausibleIcoHeader(head.bytes, head.count); }

// What the bitmap reader refuses is a damaged icon, except a file that
// ends early, a palette index beyond the palette and the sizes every
// format refuses alike.
Status bitmapRefusal(const Status& status, const std::string& name)
{
    if (status.error == RunError::ABNORMAL_END || status.error == RunError::NOT_ENOUGH_MEMORY ||
        status.error == RunError::BAD_PICTURE_SIZE)
        return status;
    return fail(RunError::CANT_DECODE, name, "ICO");
}

// File position of the next unread byte: delivered counts what has been read ahead too, so the
// unread part of the buffer is taken off. With 65536 bytes delivered and 65000 of them unread it
// is 536.
uint64_t positionOf(const InputFile& file) { return file.delivered - (file.end - file.begin); }

Status openBitmap(FormatInput& input, const IcoEntry& entry, IcoReader& ico, StoredPicture& picture)
{
    const std::string& name = input.file.name;
    ico.bmp = BmpFormat{};
    ico.bmp.packed = true;
    Status status = readBmpInfoHeader(input.platform, input.file, ico.colours, ico.bmp, 0);
    if (!status.ok())
        return bitmapRefusal(status, name);
    // Icons are stored bottom line first, uncompressed.
    if (ico.bmp.storage == BmpStorage::RLE || !ico.colours.bottomLineFirst)
        return fail(RunError::CANT_DECODE, name, "ICO");
    ico.width = ico.colours.width;
    ico.height = ico.colours.height / 2;
    // One bit a pixel, rounded up to whole groups of 4 bytes: a width of 48 takes 8 bytes, not 6.
    ico.maskLineBytes = (ico.width + 31) / 32 * 4;
    // Pillow writes a 32-bit entry without its mask, its size in the
    // directory saying so: its alpha alone counts then.
    const uint64_t headerBytes = positionOf(input.file) - entry.offset;
    // For 32 by 32 pixels of 32 bits after a 40-byte header, the colours take 4096 bytes and the
    // mask 128. A directory size of 4264 or more means a mask, 4136 means none.
    const uint64_t colourBytes = uint64_t{ico.bmp.srcLineBytes} * ico.height;
    const uint64_t maskBytes = uint64_t{ico.maskLineBytes} * ico.height;
    ico.withMask = ico.bmp.fileBits != 32 || entry.bytes >= headerBytes + colourBytes + maskBytes;
    // What the caller is told describes the delivered lines, 24 bits and red first; the stored
    // layout stays in ico.colours for the conversion.
    picture.width = ico.width;
    picture.height = ico.height;
    picture.bottomLineFirst = true;
    picture.layout = LineLayout::RED_FIRST;
    picture.bitsPerPixel = 24;
    return {};
}

Status openIco(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* ico = new (std::nothrow) IcoReader;
    if (ico == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    // Handed to the owner at once, so that the early returns below need no clean-up of their own.
    state.reset(ico);
    const std::string& name = input.file.name;
    const Status truncated = fail(RunError::ABNORMAL_END, name);
    uint8_t header[ICO_HEADER_BYTES] = {};
    if (!readBytes(input.platform, input.file, header, sizeof header))
        return truncated;
    const unsigned type = word(header + 2);
    const unsigned count = word(header + 4);
    IcoEntry best;
    for (unsigned i = 0; i < count; ++i) {
        uint8_t bytes[ICO_ENTRY_BYTES] = {};
        if (!readBytes(input.platform, input.file, bytes, sizeof bytes))
            return truncated;
        const IcoEntry entry = entryOf(bytes, type);
        if (i == 0 || largerEntry(entry, best))
            best = entry;
    }
    // An entry must not start inside the header or directory. This also keeps the seek from going
    // backwards, so it works on a pipe, which can only be read forward. An empty directory ends
    // here too, its best offset still being 0.
    if (best.offset < ICO_HEADER_BYTES + uint64_t{count} * ICO_ENTRY_BYTES)
        return fail(RunError::CANT_DECODE, name, "ICO");
    if (!seekInput(input.platform, input.file, best.offset))
        return truncated;

    // Looked at without being consumed, as whichever reader takes over must start at the entry's
    // first byte.
    const uint8_t* head = nullptr;
    size_t available = 0;
    peekBytes(input.platform, input.file, sizeof PNG_SIGNATURE, head, available);
    // Either kind of entry is longer than a PNG signature.
    if (available < sizeof PNG_SIGNATURE)
        return truncated;
    if (std::memcmp(head, PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
        if (!PNG_FORMAT.built)
            return fail(RunError::NOT_BUILT, name, PNG_FORMAT.name);
        return PNG_FORMAT.open(input, picture, ico->png);
    }
    return openBitmap(input, best, *ico, picture);
}

Status planIco(FormatInput& input, ReaderState& state, DecodeNeed need, uint32_t& width, uint32_t& height)
{
    IcoReader& ico = readerOf<IcoReader>(state);
    if (ico.png)
        return PNG_FORMAT.plan(input, *ico.png, need, width, height);
    // A bitmap is always planned at its full size, whatever need says. The buffers sized here are
    // the ones readIcoLine writes to; bgr is needed only for masked storage.
    width = ico.width;
    height = ico.height;
    ico.rgb.assign(3 * size_t{ico.width}, 0);
    if (ico.bmp.storage == BmpStorage::MASKED)
        ico.bgr.assign(3 * size_t{ico.width}, 0);
    return {};
}

// The bitmap's colour and mask lines, held; a 32-bit one is looked
// through for an alpha that counts.
Status startIco(FormatInput& input, ReaderState& state)
{
    IcoReader& ico = readerOf<IcoReader>(state);
    if (ico.png)
        return PNG_FORMAT.start(input, *ico.png);
    const std::string& name = input.file.name;
    const uint64_t colourBytes = uint64_t{ico.bmp.srcLineBytes} * ico.height;
    const uint64_t bytes = colourBytes + (ico.withMask ? uint64_t{ico.maskLineBytes} * ico.height : 0);
    // Asked before the allocation, whose size comes from the file's own header.
    Status enough = checkWholePictureMemory(input.platform, name, bytes);
    if (!enough.ok())
        return enough;
    ico.pixels.assign(static_cast<size_t>(bytes), 0);
    // The input still stands where openBitmap left it, so nothing may read from it in between.
    if (!readBytes(input.platform, input.file, ico.pixels.data(), ico.pixels.size()))
        return fail(RunError::ABNORMAL_END, name);
    ico.useAlpha = !ico.withMask;
    // The search ends at the first line with an alpha that counts. If none has one, useAlpha stays
    // false and the mask decides.
    if (ico.withMask && ico.bmp.storage == BmpStorage::MASKED && ico.bmp.masks.alpha.mask != 0) {
        for (uint32_t y = 0; y < ico.height && !ico.useAlpha; ++y)
            ico.useAlpha = lineHasAlpha(ico.bmp.masks, ico.bmp.fileBits,
                                        ico.pixels.data() + size_t{y} * ico.bmp.srcLineBytes, ico.width);
    }
    ico.nextLine = 0;
    return {};
}

// The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 5.
void whitenMasked(const IcoReader& ico, const uint8_t* mask, uint8_t* rgb)
{
    for (uint32_t x = 0; x < ico.width; ++x)
        if ((mask[x >> 3] >> (7 - (x & 7))) & 1u)
            std::memset(rgb + 3 * size_t{x}, 255, 3);
}

Status readIcoLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    IcoReader& ico = readerOf<IcoReader>(state);
    if (ico.png)
        return PNG_FORMAT.readLine(input, *ico.png, line);
    // Counts lines in stored order, bottom first. It is not checked against the height, so reads
    // and skips together must not exceed ico.height.
    const uint32_t y = ico.nextLine++;
    const uint8_t* stored = ico.pixels.data() + size_t{y} * ico.bmp.srcLineBytes;
    uint8_t* rgb = ico.rgb.data();
    if (ico.bmp.storage == BmpStorage::MASKED) {
        unpackMaskedLine(ico.bmp.masks, ico.bmp.fileBits, stored, ico.width, ico.useAlpha, ico.bgr.data());
        // The unpacked line has blue first; a description saying just that lets colourOf turn it
        // into red first.
        StoredPicture blueFirst;
        blueFirst.layout = LineLayout::BLUE_FIRST;
        colourOf(blueFirst, ico.width, ico.bgr.data(), rgb);
    } else {
        // Checked before the conversion, so that no index beyond the palette is looked up.
        if (ico.bmp.fileBits <= 8 &&
            !indicesInPalette(stored, ico.bmp.fileBits, ico.width, ico.colours.paletteEntries))
            return fail(RunError::OUTSIDE_PALETTE, input.file.name);
        colourOf(ico.colours, ico.width, stored, rgb);
    }
    if (!ico.useAlpha)
        whitenMasked(ico, ico.pixels.data() + size_t{ico.height} * ico.bmp.srcLineBytes + size_t{y} * ico.maskLineBytes,
                     rgb);
    line = rgb;
    return {};
}

Status skipIcoLine(FormatInput& input, ReaderState& state)
{
    IcoReader& ico = readerOf<IcoReader>(state);
    // The bitmap is already in memory, so moving the counter is enough.
    if (!ico.png) {
        ++ico.nextLine;
        return {};
    }
    if (PNG_FORMAT.skipLine != nullptr)
        return PNG_FORMAT.skipLine(input, *ico.png);
    // A PNG row without a skip of its own still has to get past the line, so it is read and
    // dropped.
    const uint8_t* line = nullptr;
    return PNG_FORMAT.readLine(input, *ico.png, line);
}

} // namespace

bool plausibleIcoHeader(const uint8_t* bytes, size_t count)
{
    // The length is tested first, as the checks below reach up to byte 21.
    if (count < ICO_HEADER_BYTES + ICO_ENTRY_BYTES || bytes[0] != 0 || bytes[1] != 0)
        return false;
    const unsigned type = word(bytes + 2);
    const unsigned entries = word(bytes + 4);
    if ((type != ICON && type != CURSOR) || entries == 0)
        return false;
    const uint8_t* entry = bytes + ICO_HEADER_BYTES;
    // In a cursor these two words are the hot spot and may hold any value, so only an icon is held
    // to them.
    if (type == ICON && (word(entry + 4) > 1 || !iconDepth(word(entry + 6))))
        return false;
    // Only the first entry is judged here, openIco checking the offset of the one it picks. With
    // two entries a picture can start at 6 + 2 * 16 = 38 at the earliest.
    return longWord(entry + 8) != 0 && longWord(entry + 12) >= ICO_HEADER_BYTES + entries * ICO_ENTRY_BYTES;
}

const PictureFormat ICO_FORMAT = {
    .name = "ICO",
    .library = "",
    .extensions = ".ICO .CUR",
    .built = true,
    .byName = false,
    .recognise = recogniseIco,
    .open = openIco,
    .plan = planIco,
    .start = startIco,
    .readLine = readIcoLine,
    .skipLine = skipIcoLine,
};

} // namespace dithra
