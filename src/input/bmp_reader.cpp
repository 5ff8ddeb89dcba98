#include "input/bmp_reader.h"

#include "core/gray.h"
#include "input/bmp_info.h"
#include "input/bmp_rle.h"
#include "input/line_colours.h"
#include "input/source_limits.h"

#include <algorithm>
#include <new>
#include <vector>

namespace dithra {

namespace {

// The file header before the information header: signature, file size,
// reserved, pixel data offset.
constexpr uint32_t FILE_HEADER_BYTES = 14;
// The fields of an information header up to and including the
// compression, which is judged before the rest is read.
constexpr uint32_t CORE_FIELDS_BYTES = 12;
constexpr uint32_t FIELDS_TO_COMPRESSION_BYTES = 20;

uint32_t littleEndian(const uint8_t* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = count; i > 0; --i)
        value = (value << 8) | bytes[i - 1];
    return value;
}

// The low 16 bits of a 40-byte header's size are all that the first
// release looked at; the later headers must be given exactly.
uint32_t headerSizeOf(uint32_t field)
{
    if ((field & 0xFFFF) == BMP_WINDOWS_HEADER_BYTES)
        return BMP_WINDOWS_HEADER_BYTES;
    return knownInfoHeader(field) ? field : 0;
}

bool plainDepth(uint16_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }
bool maskedDepth(uint16_t bits) { return bits == 16 || bits == 32; }

bool knownCompression(uint32_t compression)
{
    return compression == BMP_UNCOMPRESSED || compression == BMP_RLE8 || compression == BMP_RLE4 ||
           compression == BMP_BIT_FIELDS || compression == BMP_ALPHA_BIT_FIELDS;
}

// The storage a compression and a depth make together; false when they do
// not go together.
bool storageOf(uint32_t compression, uint16_t bits, BmpStorage& storage)
{
    switch (compression) {
    case BMP_RLE8:
        storage = BmpStorage::RLE;
        return bits == 8;
    case BMP_RLE4:
        storage = BmpStorage::RLE;
        return bits == 4;
    case BMP_BIT_FIELDS:
    case BMP_ALPHA_BIT_FIELDS:
        storage = BmpStorage::MASKED;
        return maskedDepth(bits);
    default:
        storage = maskedDepth(bits) ? BmpStorage::MASKED : BmpStorage::PLAIN;
        return plainDepth(bits) || maskedDepth(bits);
    }
}

// The palette entries to read, and whether more may follow that a
// 40-byte header's file still holds: the first release read all 2^bits
// entries whatever "colours used" said, and its files keep their grays.
// When such a file ends before all of them, the palette is what stands
// before the pixels: the entries after it were never the file's.
struct PaletteSize {
    unsigned required;
    unsigned most;
    unsigned room;   // entries between the palette's start and the pixels
};

PaletteSize paletteSizeOf(const BmpInfo& info, const BmpFormat& bmp, uint32_t paletteStart)
{
    const unsigned full = 1u << info.bitsPerPixel;
    unsigned used = info.coloursUsed == 0 || info.coloursUsed > full ? full : info.coloursUsed;
    // A bitmap without its file header has no data offset: its pixels
    // follow the entries the header names.
    if (bmp.packed)
        return {used, used, used};
    const uint32_t dataOffset = bmp.dataOffset;
    unsigned room = full;
    if (dataOffset > paletteStart)
        room = std::min<unsigned>(full, (dataOffset - paletteStart) / info.paletteEntryBytes);
    if (info.headerBytes == BMP_WINDOWS_HEADER_BYTES)
        return {used, full, room};
    // Other writers give the palette the room before the pixels.
    used = std::min(used, room);
    return {used, used, room};
}

Status readPalette(Platform& platform, InputFile& file, const BmpInfo& info, PaletteSize size,
                   StoredPicture& picture)
{
    picture.paletteEntries = 0;
    for (unsigned i = 0; i < size.most; ++i) {
        uint8_t entry[4] = {};  // blue, green, red, reserved
        if (!readBytes(platform, file, entry, info.paletteEntryBytes)) {
            if (i < size.required)
                return fail(RunError::ABNORMAL_END, file.name);
            picture.paletteEntries = std::max(size.required, std::min(i, size.room));
            break;
        }
        picture.paletteGray[i] = grayOf(entry[2], entry[1], entry[0]);
        picture.paletteRgb[i][0] = entry[2];
        picture.paletteRgb[i][1] = entry[1];
        picture.paletteRgb[i][2] = entry[0];
        picture.paletteEntries = i + 1;
    }
    return {};
}

Status readMasks(Platform& platform, InputFile& file, BmpInfo& info, BmpFormat& bmp)
{
    const uint32_t trailing = trailingMaskBytes(info);
    if (trailing > 0) {
        uint8_t masks[16] = {};
        if (!readBytes(platform, file, masks, trailing))
            return fail(RunError::ABNORMAL_END, file.name);
        parseTrailingMasks(masks, trailing, info);
    }
    const bool givenMasks = info.compression == BMP_BIT_FIELDS || info.compression == BMP_ALPHA_BIT_FIELDS;
    if (!givenMasks) {
        bmp.masks = defaultPixelMasks(info.bitsPerPixel);
        return {};
    }
    // Compression 3 in the 40- and 52-byte headers carries no alpha.
    const uint32_t alpha = info.compression == BMP_ALPHA_BIT_FIELDS ||
                                   info.headerBytes >= BMP_ALPHA_MASK_HEADER_BYTES
                               ? info.alphaMask
                               : 0;
    if (!buildPixelMasks(info.redMask, info.greenMask, info.blueMask, alpha, info.bitsPerPixel,
                         bmp.masks))
        return fail(RunError::BAD_COLOUR_MASKS, file.name);
    return {};
}

void describePicture(const BmpInfo& info, StoredPicture& picture, BmpFormat& bmp)
{
    picture.width = static_cast<uint32_t>(info.width);
    picture.height = static_cast<uint32_t>(info.height);
    picture.bottomLineFirst = !info.topDown;
    bmp.fileBits = info.bitsPerPixel;
    bmp.srcLineBytes = static_cast<uint32_t>((uint64_t{picture.width} * bmp.fileBits + 31) / 32 * 4);
    picture.bitsPerPixel = bmp.storage == BmpStorage::MASKED ? 24 : bmp.fileBits;
    picture.layout = picture.bitsPerPixel == 24 ? LineLayout::BLUE_FIRST : LineLayout::PALETTE;
}

} // namespace

Status readBmpHeader(Platform& platform, InputFile& file, StoredPicture& picture, BmpFormat& bmp)
{
    uint8_t fileFields[FILE_HEADER_BYTES] = {};
    if (!readBytes(platform, file, fileFields, sizeof fileFields))
        return fail(RunError::ABNORMAL_END, file.name);
    const uint32_t fileBase = bmp.fileBase;
    bmp = BmpFormat{};
    bmp.fileBase = fileBase;
    bmp.dataOffset = littleEndian(fileFields + 10, 4);
    return readBmpInfoHeader(platform, file, picture, bmp, FILE_HEADER_BYTES);
}

Status readBmpInfoHeader(Platform& platform, InputFile& file, StoredPicture& picture, BmpFormat& bmp,
                         uint32_t headerStart)
{
    const std::string& inputName = file.name;
    // A file that ends inside the headers or the palette is refused at the
    // first read that comes up short.
    const Status truncated = fail(RunError::ABNORMAL_END, inputName);
    uint8_t header[MAX_INFO_HEADER_BYTES] = {};
    if (!readBytes(platform, file, header, 4))
        return truncated;
    const uint32_t headerBytes = headerSizeOf(littleEndian(header, 4));
    if (headerBytes == 0)
        return fail(RunError::UNKNOWN_BMP_TYPE, inputName);

    // The compression is judged before the rest of the header is read.
    const uint32_t firstPart = headerBytes == BMP_CORE_HEADER_BYTES ? CORE_FIELDS_BYTES
                                                                    : FIELDS_TO_COMPRESSION_BYTES;
    if (!readBytes(platform, file, header + 4, firstPart - 4))
        return truncated;
    BmpInfo info;
    parseInfoHeader(header, headerBytes, info);
    const uint32_t compression = info.compressionNegative ? BMP_UNCOMPRESSED : info.compression;
    if (!knownCompression(compression))
        return fail(RunError::BMP_DATA_REFUSED, inputName);
    if (!readBytes(platform, file, header + firstPart, headerBytes - firstPart))
        return truncated;
    parseInfoHeader(header, headerBytes, info);
    info.compression = compression;

    if (!storageOf(compression, info.bitsPerPixel, bmp.storage))
        return fail(compression == BMP_UNCOMPRESSED ? RunError::UNKNOWN_BMP_TYPE : RunError::BMP_DATA_REFUSED,
                    inputName);
    if (headerBytes == BMP_CORE_HEADER_BYTES && !plainDepth(info.bitsPerPixel))
        return fail(RunError::UNKNOWN_BMP_TYPE, inputName);
    // Run-length data is counted from the bottom line: the format has no
    // top-down form of it, and a writer that says so has written nonsense.
    if (bmp.storage == BmpStorage::RLE && info.topDown)
        return fail(RunError::BMP_DATA_REFUSED, inputName);

    Status status;
    if (bmp.storage == BmpStorage::MASKED && !(status = readMasks(platform, file, info, bmp)).ok())
        return status;
    if (info.bitsPerPixel <= 8) {
        const uint32_t paletteStart = headerStart + headerBytes + trailingMaskBytes(info);
        PaletteSize size = paletteSizeOf(info, bmp, paletteStart);
        if (!(status = readPalette(platform, file, info, size, picture)).ok())
            return status;
    }

    if (info.width <= 0 || info.height <= 0 || info.width > MAX_SOURCE_SIDE || info.height > MAX_SOURCE_SIDE)
        return fail(RunError::BAD_PICTURE_SIZE, inputName);
    describePicture(info, picture, bmp);
    if (info.colourSpace == BMP_PROFILE_EMBEDDED && info.profileBytes > 0 && info.profileBytes <= MAX_PROFILE_BYTES) {
        bmp.profilePosition = uint64_t{bmp.fileBase} + FILE_HEADER_BYTES + info.profileOffset;
        bmp.profileBytes = info.profileBytes;
    }
    return {};
}

namespace {

struct BmpReader : ReaderState {
    BmpFormat bmp;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned paletteEntries = 0;
    RleState rle;
    bool useAlpha = false;          // MASKED: some pixel has a nonzero alpha
    std::vector<uint8_t> stored;    // a stored line that is not read in place
    // The lines of an input that cannot go back, read once to find out
    // about alpha: heldLines of them, then the file ended (if fewer).
    std::vector<uint8_t> held;
    uint32_t heldLines = 0;
    uint32_t nextLine = 0;
    // The file holds every line its header promises, so lines the
    // placement does not use are passed by seeking, not read: pendingSkip
    // bytes of them before the next line read.
    bool seeksPastLines = false;
    uint64_t pendingSkip = 0;
    std::vector<uint8_t> unpacked;  // an RLE or MASKED line as delivered
};

bool signatureAt(const FormatHead& head, size_t offset)
{
    return head.count >= offset + 2 && head.bytes[offset] == 'B' && head.bytes[offset + 1] == 'M';
}

bool recogniseBmp(const FormatHead& head)
{
    return signatureAt(head, 0) || signatureAt(head, BMP_PREFIX_BYTES);
}

// A V5 header's embedded ICC profile, for the colour stage. Writers put it
// after the pixels, where only an input that can seek reaches it before
// the first line is placed; a pipe's picture keeps its colours as stored
// then, and one the file cannot hold in full is no profile of the file's.
void readEmbeddedProfile(FormatInput& input, const BmpFormat& bmp, StoredPicture& picture)
{
    if (bmp.profileBytes == 0)
        return;
    InputFile& file = input.file;
    const uint64_t position = file.delivered - (file.end - file.begin);
    const uint64_t pixels = uint64_t{bmp.fileBase} + bmp.dataOffset;
    const bool beforePixels = bmp.profilePosition >= position && bmp.profilePosition + bmp.profileBytes <= pixels;
    if (!beforePixels && input.platform.fileSize(file.handle) < 0)
        return;
    std::vector<uint8_t> profile(bmp.profileBytes);
    if (seekInput(input.platform, file, bmp.profilePosition) &&
        readBytes(input.platform, file, profile.data(), profile.size()))
        picture.iccProfile = std::move(profile);
}

Status openBmp(FormatInput& input, StoredPicture& picture, ReaderPointer& state)
{
    auto* reader = new (std::nothrow) BmpReader;
    if (reader == nullptr)
        return fail(RunError::NOT_ENOUGH_MEMORY);
    state.reset(reader);
    const uint8_t* head = nullptr;
    size_t count = 0;
    peekBytes(input.platform, input.file, 2, head, count);
    const bool atStart = count == 2 && head[0] == 'B' && head[1] == 'M';
    reader->bmp.fileBase = atStart ? 0 : BMP_PREFIX_BYTES;
    if (!skipBytes(input.platform, input.file, reader->bmp.fileBase))
        return fail(RunError::ABNORMAL_END, input.file.name);
    Status status = readBmpHeader(input.platform, input.file, picture, reader->bmp);
    if (status.ok())
        readEmbeddedProfile(input, reader->bmp, picture);
    reader->width = picture.width;
    reader->height = picture.height;
    reader->paletteEntries = picture.paletteEntries;
    return status;
}

Status planBmp(FormatInput&, ReaderState& state, DecodeNeed, uint32_t& width, uint32_t& height)
{
    BmpReader& reader = readerOf<BmpReader>(state);
    width = reader.width;
    height = reader.height;
    reader.stored.assign(reader.bmp.srcLineBytes, 0);
    if (reader.bmp.storage == BmpStorage::RLE) {
        startRle(reader.rle, reader.width, reader.height, reader.bmp.fileBits);
        reader.unpacked.assign(rleLineBytes(reader.rle), 0);
    }
    if (reader.bmp.storage == BmpStorage::MASKED)
        reader.unpacked.assign(3 * size_t{reader.width}, 0);
    return {};
}

Status seekFirstLine(FormatInput& input, const BmpReader& reader)
{
    // Kept in 64 bits: an offset near 2^32 behind the prefix points beyond
    // the file, not back to its start.
    if (!seekInput(input.platform, input.file, uint64_t{reader.bmp.dataOffset} + reader.bmp.fileBase))
        return fail(RunError::ABNORMAL_END, input.file.name);
    return {};
}

// An input that cannot go back is read through once and its lines kept,
// within the memory the machine has.
Status holdMaskedLines(FormatInput& input, BmpReader& reader)
{
    const uint64_t bytes = uint64_t{reader.bmp.srcLineBytes} * reader.height;
    Status enough = checkWholePictureMemory(input.platform, input.file.name, bytes);
    if (!enough.ok())
        return enough;
    reader.held.resize(static_cast<size_t>(bytes));
    reader.heldLines = 0;
    for (uint32_t y = 0; y < reader.height; ++y) {
        uint8_t* line = reader.held.data() + size_t{y} * reader.bmp.srcLineBytes;
        if (!readBytes(input.platform, input.file, line, reader.bmp.srcLineBytes))
            break;
        reader.useAlpha = reader.useAlpha || lineHasAlpha(reader.bmp.masks, reader.bmp.fileBits, line, reader.width);
        reader.heldLines = y + 1;
    }
    return {};
}

// The next stored line of a MASKED file, from the file or from the lines
// held.
bool readMaskedBytes(FormatInput& input, BmpReader& reader, const uint8_t*& stored)
{
    const uint32_t y = reader.nextLine++;
    if (reader.held.empty())
        return readBytesInPlace(input.platform, input.file, reader.bmp.srcLineBytes, reader.stored.data(), stored);
    stored = reader.held.data() + size_t{y} * reader.bmp.srcLineBytes;
    return y < reader.heldLines;
}

// Whether the file holds all the lines its header promises: only then may
// lines be passed by seeking, which never finds out that a file was cut
// (one that was is read to where it ends, and refused there).
bool holdsEveryLine(FormatInput& input, const BmpReader& reader)
{
    const int64_t size = input.platform.fileSize(input.file.handle);
    const uint64_t promised = uint64_t{reader.bmp.fileBase} + reader.bmp.dataOffset +
                              uint64_t{reader.bmp.srcLineBytes} * reader.height;
    return size >= 0 && static_cast<uint64_t>(size) >= promised;
}

// Positions the file at the first stored line. A 32-bit file with an alpha
// mask is first read through once to find out whether its alpha counts.
Status startBmp(FormatInput& input, ReaderState& state)
{
    BmpReader& reader = readerOf<BmpReader>(state);
    Status status = seekFirstLine(input, reader);
    reader.seeksPastLines = status.ok() && reader.bmp.storage != BmpStorage::RLE && !input.file.forwardOnly &&
                            holdsEveryLine(input, reader);
    reader.pendingSkip = 0;
    if (!status.ok() || reader.bmp.storage != BmpStorage::MASKED || reader.bmp.masks.alpha.mask == 0)
        return status;

    // Many writers leave the alpha of every pixel at 0 and mean the picture
    // opaque: alpha counts only when some pixel has another. One pass over
    // the lines finds out, stopping at the first such pixel (or where the
    // file ends: the pass that follows refuses it there).
    reader.useAlpha = false;
    if (input.file.forwardOnly)
        return holdMaskedLines(input, reader);
    for (uint32_t y = 0; y < reader.height && !reader.useAlpha; ++y) {
        if (!readBytes(input.platform, input.file, reader.stored.data(), reader.bmp.srcLineBytes))
            break;
        reader.useAlpha = lineHasAlpha(reader.bmp.masks, reader.bmp.fileBits, reader.stored.data(),
                                       reader.width);
    }
    return seekFirstLine(input, reader);
}

// The bytes of run-length data come from the read buffer where it can.
struct RleFeed {
    FormatInput& input;
};

int nextRleByte(void* context)
{
    FormatInput& input = static_cast<RleFeed*>(context)->input;
    InputFile& file = input.file;
    if (file.begin < file.end)
        return file.buffer[file.begin++];
    return readByte(input.platform, file);
}

// Goes past the lines skipped since the last line read: within the read
// buffer when they are there, else by seeking.
bool passSkippedLines(FormatInput& input, BmpReader& reader)
{
    InputFile& file = input.file;
    const uint64_t skip = reader.pendingSkip;
    reader.pendingSkip = 0;
    if (skip <= file.end - file.begin) {
        file.begin += static_cast<size_t>(skip);
        return true;
    }
    const uint64_t position = file.delivered - (file.end - file.begin);
    if (!seekInput(input.platform, file, position + skip))
        return false;
    // Lines further apart than the read buffer: a line is all there is to read.
    file.nextReadBytes = reader.bmp.srcLineBytes;
    return true;
}

Status readBmpLine(FormatInput& input, ReaderState& state, const uint8_t*& line)
{
    BmpReader& reader = readerOf<BmpReader>(state);
    InputFile& file = input.file;
    if (reader.pendingSkip > 0 && !passSkippedLines(input, reader))
        return fail(RunError::ABNORMAL_END, file.name);
    switch (reader.bmp.storage) {
    case BmpStorage::PLAIN:
        if (!readBytesInPlace(input.platform, file, reader.bmp.srcLineBytes, reader.stored.data(), line))
            return fail(RunError::ABNORMAL_END, file.name);
        break;
    case BmpStorage::RLE: {
        RleFeed context{input};
        ByteFeed feed{&context, nextRleByte};
        RunError error = decodeRleLine(reader.rle, feed, reader.unpacked.data());
        if (error != RunError::NONE)
            return fail(error, file.name);
        line = reader.unpacked.data();
        break;
    }
    case BmpStorage::MASKED: {
        const uint8_t* stored = nullptr;
        if (!readMaskedBytes(input, reader, stored))
            return fail(RunError::ABNORMAL_END, file.name);
        unpackMaskedLine(reader.bmp.masks, reader.bmp.fileBits, stored, reader.width, reader.useAlpha,
                         reader.unpacked.data());
        line = reader.unpacked.data();
        return {};
    }
    }
    // An empty run-length line is index 0 throughout, which every palette holds.
    const bool emptyLine = reader.bmp.storage == BmpStorage::RLE && reader.rle.lineEmpty && reader.paletteEntries > 0;
    if (reader.bmp.fileBits <= 8 && !emptyLine &&
        !indicesInPalette(line, reader.bmp.fileBits, reader.width, reader.paletteEntries))
        return fail(RunError::OUTSIDE_PALETTE, file.name);
    return {};
}

Status skipBmpLine(FormatInput& input, ReaderState& state)
{
    BmpReader& reader = readerOf<BmpReader>(state);
    if (reader.bmp.storage == BmpStorage::RLE) {
        const uint8_t* line = nullptr;
        return readBmpLine(input, state, line);
    }
    if (!reader.held.empty()) {
        if (reader.nextLine++ >= reader.heldLines)
            return fail(RunError::ABNORMAL_END, input.file.name);
        return {};
    }
    if (reader.seeksPastLines) {
        reader.pendingSkip += reader.bmp.srcLineBytes;
        return {};
    }
    if (!skipBytes(input.platform, input.file, reader.bmp.srcLineBytes))
        return fail(RunError::ABNORMAL_END, input.file.name);
    return {};
}

bool bmpLineIsUniform(const ReaderState& state)
{
    const auto& reader = static_cast<const BmpReader&>(state);
    return reader.bmp.storage == BmpStorage::RLE && reader.rle.lineEmpty;
}

} // namespace

const PictureFormat BMP_FORMAT = {
    .name = "BMP",
    .library = "",
    .extensions = ".BMP .DIB",
    .built = true,
    .byName = false,
    .recognise = recogniseBmp,
    .open = openBmp,
    .plan = planBmp,
    .start = startBmp,
    .readLine = readBmpLine,
    .skipLine = skipBmpLine,
    .lineIsUniform = bmpLineIsUniform,
};

} // namespace dithra
