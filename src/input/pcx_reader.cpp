#include "input/pcx_reader.h"

#include "core/gray.h"
#include "input/bmp_masks.h"
#include "input/source_limits.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace dithra {

namespace {

constexpr uint8_t RUN_MARK = 0xC0;   // the two top bits of a count byte
constexpr uint8_t RUN_COUNT = 0x3F;
constexpr size_t PALETTE_HEADER_AT = 16;

enum class PcxKind : uint8_t {
    MONO,        // 1 plane of 1 bit
    PLANAR,      // 2 to 4 planes of 1 bit
    PACKED_2,    // 1 plane of 2 bits
    PACKED_4,    // 1 plane of 4 bits
    INDEXED_8,   // 1 plane of 8 bits
    RGB,         // 3 planes of 8 bits
    RGBA,        // 4 planes of 8 bits
};

bool knownVersion(uint8_t version)
{
    return version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
}

bool knownDepth(uint8_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

bool kindOf(unsigned bits, unsigned planes, PcxKind& kind)
{
    if (bits == 1 && planes == 1)
        kind = PcxKind::MONO;
    else if (bits == 1 && planes >= 2 && planes <= 4)
        kind = PcxKind::PLANAR;
    else if (bits == 2 && planes == 1)
        kind = PcxKind::PACKED_2;
    else if (bits == 4 && planes == 1)
        kind = PcxKind::PACKED_4;
    else if (bits == 8 && planes == 1)
        kind = PcxKind::INDEXED_8;
    else if (bits == 8 && planes == 3)
        kind = PcxKind::RGB;
    else if (bits == 8 && planes == 4)
        kind = PcxKind::RGBA;
    else
        return false;
    return true;
}

unsigned word(const uint8_t* bytes) { return bytes[0] | unsigned{bytes[1]} << 8; }

// The EGA's 16 colours, as PC Paintbrush assumes them without a palette.
constexpr uint8_t EGA_COLOURS[16][3] = {
    {0, 0, 0},       {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
    {170, 85, 0},    {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};
constexpr uint8_t MONO_COLOURS[2][3] = {{0, 0, 0}, {255, 255, 255}};
constexpr uint8_t CGA_COLOURS[4][3] = {{0, 0, 0}, {85, 255, 255}, {255, 85, 255}, {255, 255, 255}};

void setEntry(StoredPicture& picture, unsigned index, const uint8_t* rgb)
{
    std::memcpy(picture.paletteRgb[index], rgb, 3);
    picture.paletteGray[index] = grayOf(rgb[0], rgb[1], rgb[2]);
}

// The header palette says something when its first entries are not all
// the same colour.
bool paletteTells(const uint8_t* palette, unsigned colours)
{
    for (unsigned i = 1; i < colours; ++i)
        if (std::memcmp(palette, palette + 3 * i, 3) != 0)
            return true;
    return false;
}

void setHeaderPalette(const uint8_t* header, unsigned colours, StoredPicture& picture)
{
    const uint8_t* palette = header + PALETTE_HEADER_AT;
    const uint8_t version = header[1];
    const bool withPalette = (version == 2 || version == 4 || version == 5) && paletteTells(palette, colours);
    picture.paletteEntries = colours;
    for (unsigned i = 0; i < colours; ++i) {
        if (withPalette)
            setEntry(picture, i, palette + 3 * i);
        else if (colours == 2)
            setEntry(picture, i, MONO_COLOURS[i]);
        else if (colours == 4)
            setEntry(picture, i, CGA_COLOURS[i]);
        else
            setEntry(picture, i, EGA_COLOURS[i]);
    }
}

// The last bytes of the file as a 256-colour palette, or the 256 grays.
void setEndPalette(const uint8_t* tail, size_t count, StoredPicture& picture)
{
    const bool marked = count == PCX_PALETTE_BYTES && tail[0] == PCX_PALETTE_MARKER;
    picture.paletteEntries = 256;
    for (unsigned i = 0; i < 256; ++i) {
        const uint8_t gray[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
        setEntry(picture, i, marked ? tail + 1 + 3 * i : gray);
    }
}

struct PcxReader : ReaderState {
    PcxKind kind = PcxKind::MONO;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned planes = 1;
    unsigned bits = 1;
    uint32_t planeBytes = 0;        // bytes per line of one plane
    size_t scanlineBytes = 0;       // of all planes
    // The encoded bytes: the read buffer's, or (8 bits from a pipe) those
    // held in memory.
    const uint8_t* at = nullptr;
    const uint8_t* end = nullptr;
    bool held = false;
    std::vector<uint8_t> heldBytes;
    unsigned runLeft = 0;           // of a run that goes on into the next line
    uint8_t runValue = 0;
    std::vector<uint8_t> scanline;
    std::vector<uint8_t> line;      // the delivered line where it is not the scanline
};

// The most a picture's encoded stream takes: two bytes for every byte of
// it (runs of nothing aside, which no writer makes). What a pipe holds
// beyond that is not the picture's.
uint64_t mostEncodedBytes(const PcxReader& pcx) { return 2 * uint64_t{pcx.scanlineBytes} * pcx.height; }

// Reads a file that can seek to its end, keeping only its last bytes, and
// goes back to the pixels.
Status readEndOfFile(FormatInput& input, uint8_t* tail, size_t& tailCount)
{
    tailCount = 0;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    while (takeBuffered(input.platform, input.file, bytes, count)) {
        if (count >= PCX_PALETTE_BYTES) {
            std::memcpy(tail, bytes + count - PCX_PALETTE_BYTES, PCX_PALETTE_BYTES);
            tailCount = PCX_PALETTE_BYTES;
            continue;
        }
        const size_t keep = std::min(tailCount, PCX_PALETTE_BYTES - count);
        std::memmove(tail, tail + tailCount - keep, keep);
        std::memcpy(tail + keep, bytes, count);
        tailCount = keep + count;
    }
    if (!seekInput(input.platform, input.file, PCX_HEADER_BYTES))
        return fail(RunError::ABNORMAL_END, input.file.name);
    return {};
}

// A pipe's rest, held: the encoded stream (as much as the picture can
// take), and the last bytes of what follows it.
Status holdRest(FormatInput& input, PcxReader& pcx, uint8_t* tail, size_t& tailCount)
{
    const uint64_t most = mostEncodedBytes(pcx) + PCX_PALETTE_BYTES;
    std::vector<uint8_t>& held = pcx.heldBytes;
    tailCount = 0;
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    while (takeBuffered(input.platform, input.file, bytes, count)) {
        const size_t taken = static_cast<size_t>(std::min<uint64_t>(count, most - held.size()));
        if (held.size() + taken > held.capacity()) {
            const size_t grown = static_cast<size_t>(
                std::min<uint64_t>(std::max(2 * held.capacity(), held.size() + taken), most));
            Status enough = checkWholePictureMemory(input.platform, input.file.name, grown);
            if (!enough.ok())
                return enough;
            held.reserve(grown);
        }
        held.insert(held.end(), bytes, bytes + taken);
        bytes += taken;
        count -= taken;
        // Beyond what the picture can take only the file's end counts.
        if (count >= PCX_PALETTE_BYTES) {
            std::memcpy(tail, bytes + count - PCX_PALETTE_BYTES, PCX_PALETTE_BYTES);
            tailCount = PCX_PALETTE_BYTES;
        } else if (count > 0) {
            const size_t keep = std::min(tailCount, PCX_PALETTE_BYTES - count);
            std::memmove(tail, tail + tailCount - keep, keep);
            std::memcpy(tail + keep, bytes, count);
            tailCount = keep + count;
        }
    }
    if (tailCount == 0) {
        // The file ended within what is held: its end is there.
        tailCount = std::min(held.size(), PCX_PALETTE_BYTES);
        std::memcpy(tail, held.data() + held.size() - tailCount, tailCount);
    } else if (tailCount < PCX_PALETTE_BYTES) {
        const size_t before = std::min(held.size(), PCX_PALETTE_BYTES - tailCount);
        std::memmove(tail + before, tail, tailCount);
        std::memcpy(tail, held.data() + held.size() - before, before);
        tailCount += before;
    }
    pcx.held = true;
    pcx.at = held.data();
    pcx.end = held.data() + held.size();
    return {};
}

void describeLines(PcxReader& pcx, StoredPicture& picture)
{
    switch (pcx.kind) {
    case PcxKind::MONO:
        picture.layout = LineLayout::PALETTE;
        picture.bitsPerPixel = 1;
        break;
    case PcxKind::PACKED_4:
        picture.layout = LineLayout::PALETTE;
        picture.bitsPerPixel = 4;
        break;
    case PcxKind::PLANAR:
    case PcxKind::PACKED_2:
    case PcxKind::INDEXED_8:
        picture.layout = LineLayout::PALETTE;
        picture.bitsPerPixel = 8;
        break;
    case PcxKind::RGB:
    case PcxKind::RGBA:
        picture.layout = LineLayout::RED_FIRST;
        picture.bitsPerPixel = 24;
        break;
    }
}

bool recognisePcx(const FormatHead& head) { return plausiblePcxHeader(head.bytes, head.count); }

Status openPcx(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* pcx = new (std::nothrow) PcxReader;
    if (pcx == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(pcx);
    const std::string& name = input.file.name;
    uint8_t header[PCX_HEADER_BYTES] = {};
    if (!readBytes(input.platform, input.file, header, sizeof header))
        return fail(RunError::ABNORMAL_END, name);
    pcx->bits = header[3];
    pcx->planes = header[65];
    pcx->planeBytes = word(header + 66);
    if (!kindOf(pcx->bits, pcx->planes, pcx->kind))
        return fail(RunError::CANT_DECODE, name, "PCX");
    const unsigned left = word(header + 4);
    const unsigned top = word(header + 6);
    const unsigned right = word(header + 8);
    const unsigned bottom = word(header + 10);
    // A right edge left of the left one is a picture of no width.
    pcx->width = right >= left ? right - left + 1 : 0;
    pcx->height = bottom >= top ? bottom - top + 1 : 0;
    if (uint64_t{pcx->planeBytes} * 8 < uint64_t{pcx->width} * pcx->bits || pcx->planeBytes == 0)
        return fail(RunError::CANT_DECODE, name, "PCX");
    pcx->scanlineBytes = size_t{pcx->planeBytes} * pcx->planes;
    picture.width = pcx->width;
    picture.height = pcx->height;
    describeLines(*pcx, picture);

    if (pcx->kind == PcxKind::PLANAR || pcx->kind == PcxKind::PACKED_2 || pcx->kind == PcxKind::PACKED_4 ||
        pcx->kind == PcxKind::MONO)
        setHeaderPalette(header, 1u << (pcx->bits * pcx->planes), picture);
    if (pcx->kind != PcxKind::INDEXED_8)
        return {};
    // The 256 colours end the file: a file is read to its end and then
    // from its pixels again, a pipe's stream held until its end is known.
    uint8_t tail[PCX_PALETTE_BYTES] = {};
    size_t tailCount = 0;
    Status status = inputCanSeek(input.platform, input.file) ? readEndOfFile(input, tail, tailCount)
                                                             : holdRest(input, *pcx, tail, tailCount);
    if (!status.ok())
        return status;
    setEndPalette(tail, tailCount, picture);
    return {};
}

Status planPcx(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    PcxReader& pcx = readerOf<PcxReader>(state);
    width = pcx.width;
    height = pcx.height;
    pcx.scanline.assign(pcx.scanlineBytes, 0);
    if (pcx.kind == PcxKind::PLANAR || pcx.kind == PcxKind::PACKED_2)
        pcx.line.assign(pcx.width, 0);
    if (pcx.kind == PcxKind::RGB || pcx.kind == PcxKind::RGBA)
        pcx.line.assign(3 * size_t{pcx.width}, 0);
    return {};
}

Status startPcx(FormatInput&, ReaderState& state)
{
    PcxReader& pcx = readerOf<PcxReader>(state);
    pcx.runLeft = 0;
    return {};
}

// The next encoded byte, or -1 where the file (or what is held) ends.
int nextEncodedByte(FormatInput& input, PcxReader& pcx)
{
    if (pcx.at == pcx.end) {
        size_t count = 0;
        if (pcx.held || !takeBuffered(input.platform, input.file, pcx.at, count))
            return -1;
        pcx.end = pcx.at + count;
    }
    return *pcx.at++;
}

// One scanline of all planes from the stream into out, or passed over
// when out is null.
Status decodeScanline(FormatInput& input, PcxReader& pcx, uint8_t* out)
{
    size_t filled = 0;
    const size_t wanted = pcx.scanlineBytes;
    while (filled < wanted) {
        if (pcx.runLeft > 0) {
            const size_t n = std::min<size_t>(pcx.runLeft, wanted - filled);
            if (out != nullptr)
                std::memset(out + filled, pcx.runValue, n);
            filled += n;
            pcx.runLeft -= static_cast<unsigned>(n);
            continue;
        }
        const int byte = nextEncodedByte(input, pcx);
        if (byte < 0)
            return fail(RunError::ABNORMAL_END, input.file.name);
        if ((byte & RUN_MARK) != RUN_MARK) {
            if (out != nullptr)
                out[filled] = static_cast<uint8_t>(byte);
            ++filled;
            continue;
        }
        const int value = nextEncodedByte(input, pcx);
        if (value < 0)
            return fail(RunError::ABNORMAL_END, input.file.name);
        pcx.runLeft = static_cast<unsigned>(byte) & RUN_COUNT;
        pcx.runValue = static_cast<uint8_t>(value);
    }
    return {};
}

void combinePlanes(const PcxReader& pcx, uint8_t* indices)
{
    const uint8_t* scanline = pcx.scanline.data();
    for (uint32_t x = 0; x < pcx.width; ++x) {
        unsigned index = 0;
        const size_t byte = x >> 3;
        const unsigned shift = 7 - (x & 7);
        for (unsigned plane = 0; plane < pcx.planes; ++plane)
            index |= ((scanline[plane * size_t{pcx.planeBytes} + byte] >> shift) & 1u) << plane;
        indices[x] = static_cast<uint8_t>(index);
    }
}

void unpackTwoBits(const PcxReader& pcx, uint8_t* indices)
{
    const uint8_t* scanline = pcx.scanline.data();
    for (uint32_t x = 0; x < pcx.width; ++x)
        indices[x] = static_cast<uint8_t>((scanline[x >> 2] >> (6 - 2 * (x & 3))) & 3u);
}

void interleavePlanes(const PcxReader& pcx, uint8_t* rgb)
{
    const uint8_t* red = pcx.scanline.data();
    const uint8_t* green = red + pcx.planeBytes;
    const uint8_t* blue = green + pcx.planeBytes;
    const uint8_t* alpha = blue + pcx.planeBytes;
    for (uint32_t x = 0; x < pcx.width; ++x, rgb += 3) {
        if (pcx.kind == PcxKind::RGB) {
            rgb[0] = red[x];
            rgb[1] = green[x];
            rgb[2] = blue[x];
            continue;
        }
        rgb[0] = overWhite(red[x], alpha[x]);
        rgb[1] = overWhite(green[x], alpha[x]);
        rgb[2] = overWhite(blue[x], alpha[x]);
    }
}

Status readPcxLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    PcxReader& pcx = readerOf<PcxReader>(state);
    Status status = decodeScanline(input, pcx, pcx.scanline.data());
    if (!status.ok())
        return status;
    switch (pcx.kind) {
    case PcxKind::MONO:
    case PcxKind::PACKED_4:
    case PcxKind::INDEXED_8:
        line = pcx.scanline.data();
        return {};
    case PcxKind::PLANAR:
        combinePlanes(pcx, pcx.line.data());
        break;
    case PcxKind::PACKED_2:
        unpackTwoBits(pcx, pcx.line.data());
        break;
    case PcxKind::RGB:
    case PcxKind::RGBA:
        interleavePlanes(pcx, pcx.line.data());
        break;
    }
    line = pcx.line.data();
    return {};
}

Status skipPcxLine(FormatInput& input, ReaderState& state)
{
    return decodeScanline(input, readerOf<PcxReader>(state), nullptr);
}

} // namespace

bool plausiblePcxHeader(const uint8_t* bytes, size_t count)
{
    return count >= 4 && bytes[0] == PCX_MANUFACTURER && knownVersion(bytes[1]) && bytes[2] == 1 &&
           knownDepth(bytes[3]);
}

const PictureFormat PCX_FORMAT = {
    .name = "PCX",
    .library = "",
    .extensions = ".PCX",
    .built = true,
    .byName = false,
    .recognise = recognisePcx,
    .open = openPcx,
    .plan = planPcx,
    .start = startPcx,
    .readLine = readPcxLine,
    .skipLine = skipPcxLine,
};

} // namespace dithra
