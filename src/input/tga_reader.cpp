/*
 * Reads TGA pictures one line at a time. Opening takes the header, passes over the image ID and
 * takes in or passes over the colour map, which leaves the file at the first stored pixel; lines
 * must then be read or skipped in order from there. One TgaReader carries the pixel kind, the line
 * sizes and the current run-length packet from call to call. Mapped, plain gray and 24-bit lines
 * go out with their bytes as stored, while the other kinds are turned into three bytes a pixel
 * with alpha, where used, put over white.
 */
#include "input/tga_reader.h"

#include "core/gray.h"
#include "core/orientation.h"
#include "input/bmp_masks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace dithra {

namespace {

constexpr uint8_t TYPE_MAPPED = 1;
constexpr uint8_t TYPE_TRUE_COLOUR = 2;
constexpr uint8_t TYPE_GRAY = 3;
constexpr uint8_t TYPE_RUN_LENGTH = 8;      // added to the three above
// Tested only for zero or not, and only for 16-bit pixels, to decide whether their top bit is
// alpha.
constexpr uint8_t DESCRIPTOR_ALPHA_BITS = 0x0F;
constexpr uint8_t DESCRIPTOR_RIGHT_TO_LEFT = 0x10;
constexpr uint8_t DESCRIPTOR_TOP_FIRST = 0x20;
// Either bit set makes openTga refuse the picture, as lines are delivered strictly in stored
// order.
constexpr uint8_t DESCRIPTOR_INTERLEAVED = 0xC0;
constexpr uint8_t PACKET_RUN = 0x80;
constexpr uint8_t PACKET_COUNT = 0x7F;
constexpr unsigned MAP_INDICES = 256;       // an 8-bit index names no more

constexpr std::string_view TGA_EXTENSIONS[] = {".TGA", ".ICB", ".VDA", ".VST"};

// The 16-bit pixels and map entries: x rrrrr ggggg bbbbb, little-endian.
constexpr uint32_t RED_5 = 0x7C00;
constexpr uint32_t GREEN_5 = 0x03E0;
constexpr uint32_t BLUE_5 = 0x001F;
constexpr uint32_t ALPHA_1 = 0x8000;

enum class TgaPixels : uint8_t {
    MAPPED_8,      // an index into the colour map
    GRAY_1,        // eight pixels a byte, leftmost highest, set is white
    GRAY_8,
    GRAY_ALPHA_16, // gray, then alpha
    RGB_16,        // 15 or 16 bits, 5 a channel, the top bit alpha or unused
    BGR_24,
    BGRA_32,
};

// Header numbers are little-endian whatever the host: the bytes 80h 02h give 640.
unsigned word(const uint8_t* bytes) { return bytes[0] | unsigned{bytes[1]} << 8; }

// Each size allowed here rounds up to at most four bytes, which is what the entry array in
// readColourMap holds.
bool mapEntryBits(uint8_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// The run-length bit is masked off, so types 2 and 10 give the same kind. pixels is written even
// when the depth is refused (a true-colour depth of 12 sets RGB_16), so it counts only when the
// result is true.
bool pixelsOf(uint8_t imageType, uint8_t depth, TgaPixels& pixels)
{
    switch (imageType & 7u) {
    case TYPE_MAPPED:
        pixels = TgaPixels::MAPPED_8;
        return depth == 8;
    case TYPE_TRUE_COLOUR:
        pixels = depth == 24 ? TgaPixels::BGR_24 : depth == 32 ? TgaPixels::BGRA_32 : TgaPixels::RGB_16;
        return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    case TYPE_GRAY:
        pixels = depth == 1 ? TgaPixels::GRAY_1 : depth == 8 ? TgaPixels::GRAY_8 : TgaPixels::GRAY_ALPHA_16;
        return depth == 1 || depth == 8 || depth == 16;
    default:
        return false;
    }
}

// Lets through 1 to 3 and 9 to 11. Bits above the run-length bit must be clear, a check that
// pixelsOf does not make because it looks at the low three bits alone.
bool knownImageType(uint8_t imageType)
{
    const unsigned plain = imageType & 7u;
    return (imageType & ~(TYPE_RUN_LENGTH | 7u)) == 0 && plain >= TYPE_MAPPED && plain <= TYPE_GRAY;
}

// An exact comparison: the extension must come in capitals and with its dot.
bool tgaExtension(std::string_view extension)
{
    return std::find(std::begin(TGA_EXTENSIONS), std::end(TGA_EXTENSIONS), extension) != std::end(TGA_EXTENSIONS);
}

// Kept in the reader rather than in one decoding call, because a packet may go on past the end of
// a line. Four bytes hold the widest pixel, BGRA_32.
struct RunPacket {
    unsigned left = 0;       // pixels of the packet still to come
    bool repeated = false;   // one pixel repeated, else pixels as stored
    uint8_t pixel[4] = {};
};

struct TgaReader : ReaderState {
    TgaPixels pixels = TgaPixels::BGR_24;
    bool runLength = false;
    bool useAlpha = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // The depth rounded up to whole bytes: 1 for a depth of 1, 2 for a depth of 15.
    unsigned pixelBytes = 3;        // of a stored pixel, or of a run-length unit
    uint32_t lineUnits = 0;         // pixels of a line (bytes for GRAY_1)
    uint32_t lineBytes = 0;
    unsigned mapFirst = 0;          // MAPPED_8: the indices the map holds
    unsigned mapEnd = 0;
    PixelMasks masks;               // RGB_16, BGRA_32
    RunPacket packet;
    std::vector<uint8_t> stored;    // a stored line not read in place
    std::vector<uint8_t> unpacked;  // a line as delivered
};

// The only place that writes the palette, so that the colour and its gray level cannot drift
// apart.
void setEntry(StoredPicture& picture, unsigned index, uint8_t red, uint8_t green, uint8_t blue)
{
    picture.paletteRgb[index][0] = red;
    picture.paletteRgb[index][1] = green;
    picture.paletteRgb[index][2] = blue;
    picture.paletteGray[index] = grayOf(red, green, blue);
}

// A map entry of the given bits to its colour, over white when it has alpha.
void setMapEntry(StoredPicture& picture, unsigned index, const uint8_t* entry, unsigned bits)
{
    if (bits == 8) {
        setEntry(picture, index, entry[0], entry[0], entry[0]);
        return;
    }
    // Entries are stored blue, green, red, hence the reversed indices. A 24-bit entry has no alpha
    // byte and counts as opaque.
    if (bits == 24 || bits == 32) {
        const uint8_t alpha = bits == 32 ? entry[3] : 255;
        setEntry(picture, index, overWhite(entry[2], alpha), overWhite(entry[1], alpha), overWhite(entry[0], alpha));
        return;
    }
    // Entries of 15 and 16 bits are both taken as a line of one 16-bit pixel. The alpha mask is 0,
    // so the top bit has no effect; the result comes out blue first.
    PixelMasks masks;
    buildPixelMasks(RED_5, GREEN_5, BLUE_5, 0, 16, masks);
    uint8_t bgr[3] = {};
    unpackMaskedLine(masks, 16, entry, 1, false, bgr);
    setEntry(picture, index, bgr[2], bgr[1], bgr[0]);
}

// The colour map after the image ID: kept for a colour-mapped picture
// (the entries an 8-bit index reaches), passed over for any other.
Status readColourMap(FormatInput& input, const uint8_t* header, TgaReader& tga, StoredPicture& picture)
{
    // mapFirst and mapEnd both stay 0 here, so indicesInMap would refuse any index of a mapped
    // picture that got this far.
    if (header[1] == 0)
        return {};
    const unsigned first = word(header + 3);
    const unsigned length = word(header + 5);
    const unsigned bits = header[7];
    const unsigned entryBytes = (bits + 7) / 8;
    const Status truncated = fail(RunError::ABNORMAL_END, input.file.name);
    if (tga.pixels != TgaPixels::MAPPED_8)
        return skipBytes(input.platform, input.file, size_t{length} * entryBytes) ? Status{} : truncated;
    tga.mapFirst = first;
    // With first 16 and length 300 the map ends at 256, not 316. The loop still reads the entries
    // from the 240th on without keeping them, since the pixels begin only after the whole map.
    tga.mapEnd = std::min(first + length, MAP_INDICES);
    for (unsigned i = 0; i < length; ++i) {
        uint8_t entry[4] = {};
        if (!readBytes(input.platform, input.file, entry, entryBytes))
            return truncated;
        if (first + i < MAP_INDICES)
            setMapEntry(picture, first + i, entry, bits);
    }
    // The full 256 whatever the map's length, because entries sit at their own index numbers.
    // Indices the map leaves out are caught line by line in indicesInMap.
    picture.paletteEntries = MAP_INDICES;
    return {};
}

// Needs tga.pixels set already by pixelsOf, as the line sizes and the layout follow from it.
void describeLines(TgaReader& tga, const uint8_t* header, StoredPicture& picture)
{
    const uint8_t depth = header[16];
    const uint8_t descriptor = header[17];
    tga.runLength = (header[2] & TYPE_RUN_LENGTH) != 0;
    tga.width = word(header + 12);
    tga.height = word(header + 14);
    tga.pixelBytes = (depth + 7u) / 8;
    // A GRAY_1 line is counted in bytes, which lets the run-length decoder treat a byte as its
    // unit: 10 pixels make 2 units.
    tga.lineUnits = tga.pixels == TgaPixels::GRAY_1 ? (tga.width + 7) / 8 : tga.width;
    tga.lineBytes = tga.lineUnits * tga.pixelBytes;
    picture.width = tga.width;
    picture.height = tga.height;
    // A clear bit means the bottom line is stored first. Neither this nor the right-to-left order
    // is undone here: lines go out as stored, and the picture's description tells the caller how
    // they lie.
    picture.bottomLineFirst = (descriptor & DESCRIPTOR_TOP_FIRST) == 0;
    picture.exifTag = (descriptor & DESCRIPTOR_RIGHT_TO_LEFT) != 0 ? EXIF_MIRRORED : EXIF_UPRIGHT;
    picture.layout = LineLayout::PALETTE;
    picture.bitsPerPixel = 8;
    switch (tga.pixels) {
    case TgaPixels::MAPPED_8:
        break;
    case TgaPixels::GRAY_1:
        picture.bitsPerPixel = 1;
        picture.paletteEntries = 2;
        setEntry(picture, 0, 0, 0, 0);
        setEntry(picture, 1, 255, 255, 255);
        break;
    case TgaPixels::GRAY_8:
        picture.paletteEntries = 256;
        for (unsigned i = 0; i < 256; ++i)
            setEntry(picture, i, static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
        break;
    case TgaPixels::GRAY_ALPHA_16:
        picture.layout = LineLayout::RED_FIRST;
        picture.bitsPerPixel = 24;
        break;
    case TgaPixels::RGB_16:
        // A depth of 15 leaves the top bit unused, and a depth of 16 has alpha only when the
        // descriptor counts some alpha bits. Otherwise the mask of 0 keeps that bit out of the
        // colours.
        tga.useAlpha = depth == 16 && (descriptor & DESCRIPTOR_ALPHA_BITS) != 0;
        buildPixelMasks(RED_5, GREEN_5, BLUE_5, tga.useAlpha ? ALPHA_1 : 0, 16, tga.masks);
        picture.layout = LineLayout::BLUE_FIRST;
        picture.bitsPerPixel = 24;
        break;
    case TgaPixels::BGR_24:
        picture.layout = LineLayout::BLUE_FIRST;
        picture.bitsPerPixel = 24;
        break;
    case TgaPixels::BGRA_32:
        tga.useAlpha = true;
        tga.masks = defaultPixelMasks(32);
        picture.layout = LineLayout::BLUE_FIRST;
        picture.bitsPerPixel = 24;
        break;
    }
}

// The header starts with no signature, and other files' bytes could pass for plausible numbers, so
// the extension has to agree as well.
bool recogniseTga(const FormatHead& head)
{
    return tgaExtension(head.extension) && plausibleTgaHeader(head.bytes, head.count);
}

Status openTga(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* tga = new (std::nothrow) TgaReader;
    if (tga == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    // Handed over before anything can fail, so that the early returns below do not leak the
    // reader.
    state.reset(tga);
    const std::string& name = input.file.name;
    uint8_t header[TGA_HEADER_BYTES] = {};
    if (!readBytes(input.platform, input.file, header, sizeof header))
        return fail(RunError::ABNORMAL_END, name);
    if (!pixelsOf(header[2], header[16], tga->pixels) || (header[17] & DESCRIPTOR_INTERLEAVED) != 0)
        return fail(RunError::CANT_DECODE, name, "TGA");
    // The order follows the file: header, image ID of header[0] bytes, colour map, pixels.
    // describeLines reads nothing from the file, but must run before readColourMap has its say on
    // the palette.
    describeLines(*tga, header, picture);
    if (!skipBytes(input.platform, input.file, header[0]))
        return fail(RunError::ABNORMAL_END, name);
    return readColourMap(input, header, *tga, picture);
}

// Always plans the full size. The second buffer is made only for the kinds that readTgaLine
// converts, three bytes a pixel.
Status planTga(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    TgaReader& tga = readerOf<TgaReader>(state);
    width = tga.width;
    height = tga.height;
    tga.stored.assign(tga.lineBytes, 0);
    if (tga.pixels == TgaPixels::GRAY_ALPHA_16 || tga.pixels == TgaPixels::RGB_16 ||
        tga.pixels == TgaPixels::BGRA_32)
        tga.unpacked.assign(3 * size_t{tga.width}, 0);
    return {};
}

// Does not seek: it relies on openTga having left the file at the first pixel. An empty packet
// makes the first line begin with a packet head.
Status startTga(FormatInput&, ReaderState& state)
{
    readerOf<TgaReader>(state).packet = RunPacket{};
    return {};
}

// One line of run-length units into out, or passed over when out is null.
Status decodeRunLengthLine(FormatInput& input, TgaReader& tga, uint8_t* out)
{
    const Status truncated = fail(RunError::ABNORMAL_END, input.file.name);
    RunPacket& packet = tga.packet;
    const unsigned size = tga.pixelBytes;
    uint32_t done = 0;
    while (done < tga.lineUnits) {
        if (packet.left == 0) {
            const int head = readByte(input.platform, input.file);
            if (head < 0)
                return truncated;
            // The count is stored less one: 83h is one pixel repeated 4 times, 02h is 3 pixels as
            // stored.
            packet.left = (static_cast<unsigned>(head) & PACKET_COUNT) + 1;
            packet.repeated = (head & PACKET_RUN) != 0;
            // The pixel is read even when the line is passed over, since the rest of the run may
            // belong to a line that is delivered.
            if (packet.repeated && !readBytes(input.platform, input.file, packet.pixel, size))
                return truncated;
        }
        // Takes no more than the line still needs. With lines of 10 units, a packet of 12 gives 10
        // now and keeps 2 for the next call.
        const uint32_t n = std::min<uint32_t>(packet.left, tga.lineUnits - done);
        uint8_t* at = out == nullptr ? nullptr : out + size_t{done} * size;
        if (packet.repeated) {
            for (uint32_t i = 0; at != nullptr && i < n; ++i, at += size)
                std::memcpy(at, packet.pixel, size);
        } else if (at != nullptr ? !readBytes(input.platform, input.file, at, size_t{n} * size)
                                 : !skipBytes(input.platform, input.file, size_t{n} * size)) {
            return truncated;
        }
        done += n;
        packet.left -= n;
    }
    return {};
}

bool indicesInMap(const TgaReader& tga, const uint8_t* line)
{
    // With all 256 entries present no byte can fall outside, so the scan of the line is spared.
    if (tga.mapFirst == 0 && tga.mapEnd == MAP_INDICES)
        return true;
    for (uint32_t x = 0; x < tga.width; ++x)
        if (line[x] < tga.mapFirst || line[x] >= tga.mapEnd)
            return false;
    return true;
}

// Alpha is settled here, so each pixel becomes one gray level repeated over the three channels.
void unpackGrayAlpha(const TgaReader& tga, const uint8_t* stored, uint8_t* rgb)
{
    for (uint32_t x = 0; x < tga.width; ++x, stored += 2, rgb += 3) {
        const uint8_t level = overWhite(stored[0], stored[1]);
        rgb[0] = level;
        rgb[1] = level;
        rgb[2] = level;
    }
}

// The line handed back lies in the read buffer or in one of the reader's own vectors, so it should
// be used before the next line is read.
Status readTgaLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    TgaReader& tga = readerOf<TgaReader>(state);
    // Starts at the reader's own buffer, where run-length lines are decoded; readBytesInPlace may
    // point it into the read buffer instead.
    const uint8_t* stored = tga.stored.data();
    if (tga.runLength) {
        Status status = decodeRunLengthLine(input, tga, tga.stored.data());
        if (!status.ok())
            return status;
    } else if (!readBytesInPlace(input.platform, input.file, tga.lineBytes, tga.stored.data(), stored)) {
        return fail(RunError::ABNORMAL_END, input.file.name);
    }
    switch (tga.pixels) {
    case TgaPixels::MAPPED_8:
        if (!indicesInMap(tga, stored))
            return fail(RunError::OUTSIDE_PALETTE, input.file.name);
        line = stored;
        return {};
    case TgaPixels::GRAY_1:
    case TgaPixels::GRAY_8:
    case TgaPixels::BGR_24:
        line = stored;
        return {};
    case TgaPixels::GRAY_ALPHA_16:
        unpackGrayAlpha(tga, stored, tga.unpacked.data());
        break;
    case TgaPixels::RGB_16:
    case TgaPixels::BGRA_32:
        // The width is taken from the whole bytes, not the depth, so 15-bit pixels are unpacked as
        // 16.
        unpackMaskedLine(tga.masks, tga.pixelBytes * 8, stored, tga.width, tga.useAlpha, tga.unpacked.data());
        break;
    }
    line = tga.unpacked.data();
    return {};
}

Status skipTgaLine(FormatInput& input, ReaderState& state)
{
    TgaReader& tga = readerOf<TgaReader>(state);
    // The stored length of a run-length line is unknown until its packets are followed, so it is
    // decoded with no output, which also keeps the packet right for the next line.
    if (tga.runLength)
        return decodeRunLengthLine(input, tga, nullptr);
    if (!skipBytes(input.platform, input.file, tga.lineBytes))
        return fail(RunError::ABNORMAL_END, input.file.name);
    return {};
}

} // namespace

// The count is checked first because the tests below reach as far as byte 16.
bool plausibleTgaHeader(const uint8_t* bytes, size_t count)
{
    if (count < TGA_HEADER_BYTES)
        return false;
    const uint8_t mapType = bytes[1];
    const uint8_t imageType = bytes[2];
    TgaPixels pixels = TgaPixels::BGR_24;
    if (mapType > 1 || !knownImageType(imageType) || !pixelsOf(imageType, bytes[16], pixels))
        return false;
    // Applies whenever a map is present, even one the pixels do not use, because readColourMap
    // needs the entry size to pass over it.
    if (mapType == 1 && !mapEntryBits(bytes[7]))
        return false;
    // A colour-mapped picture without its map is none.
    return pixels != TgaPixels::MAPPED_8 || mapType == 1;
}

const PictureFormat TGA_FORMAT = {
    .name = "TGA",
    .library = "",
    .extensions = ".TGA .ICB .VDA .VST",
    .built = true,
    .byName = false,
    .recognise = recogniseTga,
    .open = openTga,
    .plan = planTga,
    .start = startTga,
    .readLine = readTgaLine,
    .skipLine = skipTgaLine,
};

} // namespace dithra
