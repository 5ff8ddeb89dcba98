#include "input/png_stream.h"

#ifdef DITHRA_WITH_SPNG

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace dithra {

struct PngInflater {
    z_stream zlib{};
    bool started = false;
};

void PngInflaterRelease::operator()(PngInflater* inflater) const
{
    if (inflater->started)
        inflateEnd(&inflater->zlib);
    delete inflater;
}

namespace {

constexpr uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t HEADER_BYTES = 8;
constexpr size_t CRC_BYTES = 4;
constexpr uint32_t IHDR_BYTES = 13;
constexpr uint32_t FCTL_BYTES = 26;
constexpr uint32_t SEQUENCE_BYTES = 4;   // before an fdAT chunk's data
// A chunk's length is below 2^31.
constexpr uint32_t MAX_CHUNK_LENGTH = 0x7FFFFFFFu;
// The pieces chunk data is read and handed on in.
constexpr size_t PIECE_BYTES = 32 * 1024;
// A stored block holds at most this many bytes.
constexpr size_t STORED_BLOCK_BYTES = 65535;
// A zlib header: deflate with a 32 KiB window, no dictionary, check bits.
constexpr uint8_t ZLIB_HEADER[2] = {0x78, 0x01};
constexpr size_t STORED_HEADER_BYTES = 5;
constexpr size_t ADLER_BYTES = 4;

constexpr uint32_t typeOf(const char (&name)[5])
{
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

constexpr uint32_t IHDR = typeOf("IHDR");
constexpr uint32_t PLTE = typeOf("PLTE");
constexpr uint32_t TRNS = typeOf("tRNS");
constexpr uint32_t IDAT = typeOf("IDAT");
constexpr uint32_t IEND = typeOf("IEND");
constexpr uint32_t ACTL = typeOf("acTL");
constexpr uint32_t FCTL = typeOf("fcTL");
constexpr uint32_t FDAT = typeOf("fdAT");

enum Phase : unsigned { SIGNATURE_NEXT, HEADER_NEXT, DATA_NEXT, CRC_NEXT, PICTURE_DATA, AFTER_END };

constexpr uint8_t GRAY = 0;
constexpr uint8_t GRAY_ALPHA = 4;
constexpr uint8_t RGBA = 6;
constexpr uint8_t INDEXED = 3;

uint32_t bigEndian(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    out.insert(out.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

unsigned channelsOf(uint8_t colourType)
{
    switch (colourType) {
    case 2: return 3;
    case GRAY_ALPHA: return 2;
    case RGBA: return 4;
    default: return 1;
    }
}

// The inflated bytes of rows of width pixels: a filter byte and the pixels.
uint64_t rowsBytes(const PngStream& stream, uint32_t width, uint32_t rows)
{
    if (width == 0 || rows == 0)
        return 0;
    const uint64_t bits = uint64_t{width} * channelsOf(stream.colourType) * stream.bitDepth;
    return uint64_t{rows} * (1 + (bits + 7) / 8);
}

uint32_t passSide(uint32_t side, uint32_t start, uint32_t step)
{
    return side > start ? (side - start + step - 1) / step : 0;
}

// What the rows take, pass by pass for an interlaced picture.
uint64_t pictureBytes(const PngStream& stream)
{
    if (!stream.interlaced)
        return rowsBytes(stream, stream.width, stream.height);
    struct Pass {
        uint32_t x0, y0, dx, dy;
    };
    constexpr Pass ADAM7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t bytes = 0;
    for (const Pass& pass : ADAM7)
        bytes += rowsBytes(stream, passSide(stream.width, pass.x0, pass.dx), passSide(stream.height, pass.y0, pass.dy));
    return bytes;
}

bool stop(PngStream& stream, PngStreamEnd failure)
{
    stream.failure = failure;
    return false;
}

bool readRaw(PngStream& stream, uint8_t* destination, size_t count)
{
    if (readBytes(stream.input->platform, stream.input->file, destination, count))
        return true;
    return stop(stream, PngStreamEnd::ENDED_EARLY);
}

void hand(PngStream& stream, const uint8_t* bytes, size_t count)
{
    stream.pending.insert(stream.pending.end(), bytes, bytes + count);
}

// Reads count bytes of the current chunk's data into the CRC.
bool readChunkData(PngStream& stream, uint8_t* destination, size_t count)
{
    if (!readRaw(stream, destination, count))
        return false;
    stream.crc = static_cast<uint32_t>(crc32(stream.crc, destination, static_cast<uInt>(count)));
    stream.chunkLeft -= static_cast<uint32_t>(count);
    return true;
}

// Reads the CRC of the current chunk (its data all read) and checks it.
bool checkCrc(PngStream& stream, uint8_t* stored)
{
    if (!readRaw(stream, stored, CRC_BYTES))
        return false;
    return bigEndian(stored) == stream.crc || stop(stream, PngStreamEnd::DAMAGED);
}

// The next chunk header, the one held back first; starts its CRC.
bool nextHeader(PngStream& stream, uint8_t* header)
{
    if (stream.headerHeld)
        std::memcpy(header, stream.heldHeader, HEADER_BYTES);
    else if (!readRaw(stream, header, HEADER_BYTES))
        return false;
    stream.headerHeld = false;
    const uint32_t length = bigEndian(header);
    if (length > MAX_CHUNK_LENGTH)
        return stop(stream, PngStreamEnd::DAMAGED);
    stream.chunkLeft = length;
    stream.chunkType = bigEndian(header + 4);
    stream.crc = static_cast<uint32_t>(crc32(0, header + 4, 4));
    return true;
}

// The places PLTE and tRNS may stand, and the picture data's sequence.
bool chunkInPlace(PngStream& stream, uint32_t type)
{
    const bool gray = stream.colourType == GRAY || stream.colourType == GRAY_ALPHA;
    const bool alpha = stream.colourType == GRAY_ALPHA || stream.colourType == RGBA;
    switch (type) {
    case PLTE:
        return !stream.dataEnded && !stream.palette && !stream.transparency && !gray;
    case TRNS:
        return !stream.dataEnded && !stream.transparency && !alpha &&
               (stream.colourType != INDEXED || stream.palette);
    case IDAT:
        return !stream.dataEnded;
    default:
        return true;
    }
}

void notePictureChunk(PngStream& stream, uint32_t type)
{
    if (type == PLTE)
        stream.palette = true;
    if (type == TRNS)
        stream.transparency = true;
    if (type == ACTL && stream.inflater == nullptr)
        stream.animated = true;
    if (type == FCTL && stream.inflater == nullptr)
        stream.frameBeforeData = true;
}

bool startInflating(PngStream& stream)
{
    stream.inflater.reset(new (std::nothrow) PngInflater);
    if (stream.inflater == nullptr)
        return stop(stream, PngStreamEnd::DAMAGED);
    if (inflateInit(&stream.inflater->zlib) != Z_OK)
        return stop(stream, PngStreamEnd::DAMAGED);
    stream.inflater->started = true;
    stream.compressed.assign(PIECE_BYTES, 0);
    return true;
}

bool skipSequence(PngStream& stream)
{
    uint8_t sequence[SEQUENCE_BYTES] = {};
    if (stream.chunkLeft < SEQUENCE_BYTES)
        return stop(stream, PngStreamEnd::DAMAGED);
    return readChunkData(stream, sequence, sizeof sequence);
}

// The data chunks of the picture: IDAT, or for the first frame of an
// animation fdAT after its sequence number. Called when the current one
// is used up: checks its CRC and reads on to the next one that holds
// data. more is false when the sequence ended; the chunk after it is then
// held for the stream.
bool nextDataChunk(PngStream& stream, bool& more)
{
    uint8_t bytes[HEADER_BYTES] = {};
    more = false;
    for (;;) {
        if (!checkCrc(stream, bytes) || !nextHeader(stream, bytes))
            return false;
        if (stream.chunkType != stream.dataType) {
            std::memcpy(stream.heldHeader, bytes, HEADER_BYTES);
            stream.headerHeld = true;
            stream.dataEnded = true;
            return true;
        }
        if (stream.dataType == FDAT && !skipSequence(stream))
            return false;
        if (stream.chunkLeft > 0) {
            more = true;
            return true;
        }
    }
}

// Reads the rest of the current chunk's data for its CRC only.
bool passOverData(PngStream& stream)
{
    while (stream.chunkLeft > 0) {
        const size_t piece = std::min<size_t>(stream.chunkLeft, PIECE_BYTES);
        if (!readChunkData(stream, stream.compressed.data(), piece))
            return false;
    }
    return true;
}

// An animation whose IDAT is not a frame: its IDAT is passed over, and
// the first frame's fdAT chunks give the picture; the frame must cover
// the picture (one over part of it would need composing onto an empty
// canvas: refused as damage this reader cannot show).
bool moveToFirstFrame(PngStream& stream)
{
    uint8_t bytes[FCTL_BYTES] = {};
    stream.compressed.assign(PIECE_BYTES, 0);
    while (stream.chunkType != FCTL) {
        if (stream.chunkType == IEND || stream.chunkType == FDAT)
            return stop(stream, PngStreamEnd::DAMAGED);
        if (!passOverData(stream) || !checkCrc(stream, bytes) || !nextHeader(stream, bytes))
            return false;
    }
    uint8_t stored[CRC_BYTES] = {};
    if (stream.chunkLeft != FCTL_BYTES)
        return stop(stream, PngStreamEnd::DAMAGED);
    if (!readChunkData(stream, bytes, FCTL_BYTES) || !checkCrc(stream, stored))
        return false;
    stream.frameCoversPicture = bigEndian(bytes + 4) == stream.width && bigEndian(bytes + 8) == stream.height &&
                                bigEndian(bytes + 12) == 0 && bigEndian(bytes + 16) == 0;
    if (!stream.frameCoversPicture)
        return stop(stream, PngStreamEnd::DAMAGED);
    if (!nextHeader(stream, bytes) || stream.chunkType != FDAT)
        return stop(stream, PngStreamEnd::DAMAGED);
    stream.dataType = FDAT;
    stream.firstFrameShown = true;
    return skipSequence(stream);
}

// One IDAT chunk for libspng: a stored block of the next inflated bytes
// (the zlib header before the first), and after the last one the final
// block's mark and the Adler-32 that the file's stream ended with. Its
// CRC is left zero: libspng is told not to look.
bool producePictureChunk(PngStream& stream)
{
    z_stream& zlib = stream.inflater->zlib;
    const bool first = !stream.zlibHeaderGiven;
    const size_t prefix = HEADER_BYTES + (first ? sizeof ZLIB_HEADER : 0) + STORED_HEADER_BYTES;
    stream.pending.resize(prefix + STORED_BLOCK_BYTES);
    zlib.next_out = stream.pending.data() + prefix;
    zlib.avail_out = STORED_BLOCK_BYTES;
    bool ended = false;
    while (zlib.avail_out > 0 && !ended) {
        if (zlib.avail_in == 0) {
            bool more = true;
            if (stream.chunkLeft == 0 && !nextDataChunk(stream, more))
                return false;
            if (!more)   // the data ends before its stream does
                return stop(stream, PngStreamEnd::DAMAGED);
            const size_t piece = std::min<size_t>(stream.chunkLeft, PIECE_BYTES);
            if (!readChunkData(stream, stream.compressed.data(), piece))
                return false;
            zlib.next_in = stream.compressed.data();
            zlib.avail_in = static_cast<uInt>(piece);
        }
        const int result = inflate(&zlib, Z_NO_FLUSH);
        ended = result == Z_STREAM_END;
        if (!ended && result != Z_OK && !(result == Z_BUF_ERROR && zlib.avail_in == 0))
            return stop(stream, PngStreamEnd::DAMAGED);
    }
    const size_t count = STORED_BLOCK_BYTES - zlib.avail_out;
    stream.inflated += count;
    if (stream.inflated > stream.rowBytes)
        return stop(stream, PngStreamEnd::DAMAGED);
    if (ended) {
        // Exactly the rows, and no data after the stream's end.
        bool more = false;
        if (stream.inflated != stream.rowBytes || zlib.avail_in != 0 || stream.chunkLeft != 0)
            return stop(stream, PngStreamEnd::DAMAGED);
        if (!nextDataChunk(stream, more))
            return false;
        if (more)
            return stop(stream, PngStreamEnd::DAMAGED);
    }

    stream.pending.resize(prefix + count);
    const uint32_t length = static_cast<uint32_t>(prefix - HEADER_BYTES + count + (ended ? ADLER_BYTES : 0));
    uint8_t* head = stream.pending.data();
    const uint8_t chunk[HEADER_BYTES] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                                         uint8_t(length), 'I', 'D', 'A', 'T'};
    std::memcpy(head, chunk, HEADER_BYTES);
    head += HEADER_BYTES;
    if (first) {
        std::memcpy(head, ZLIB_HEADER, sizeof ZLIB_HEADER);
        head += sizeof ZLIB_HEADER;
        stream.zlibHeaderGiven = true;
    }
    const uint16_t size = static_cast<uint16_t>(count);
    const uint16_t complement = static_cast<uint16_t>(~size);
    const uint8_t block[STORED_HEADER_BYTES] = {uint8_t(ended ? 1 : 0), uint8_t(size), uint8_t(size >> 8),
                                                uint8_t(complement), uint8_t(complement >> 8)};
    std::memcpy(head, block, STORED_HEADER_BYTES);
    if (ended)
        putBigEndian(stream.pending, static_cast<uint32_t>(zlib.adler));
    putBigEndian(stream.pending, 0);
    if (ended)
        stream.phase = HEADER_NEXT;
    return true;
}

bool startPictureData(PngStream& stream)
{
    stream.rowBytes = pictureBytes(stream);
    stream.dataType = IDAT;
    if (!startInflating(stream))
        return false;
    if (stream.animated && !stream.frameBeforeData) {
        while (stream.chunkType == IDAT) {
            uint8_t bytes[HEADER_BYTES] = {};
            if (!passOverData(stream) || !checkCrc(stream, bytes) || !nextHeader(stream, bytes))
                return false;
        }
        stream.dataEnded = true;
        if (!moveToFirstFrame(stream))
            return false;
    }
    stream.phase = PICTURE_DATA;
    return producePictureChunk(stream);
}

bool startChunk(PngStream& stream)
{
    uint8_t header[HEADER_BYTES] = {};
    if (!nextHeader(stream, header))
        return false;
    const uint32_t type = stream.chunkType;
    if (!chunkInPlace(stream, type))
        return stop(stream, PngStreamEnd::DAMAGED);
    if (type == IDAT)
        return startPictureData(stream);
    notePictureChunk(stream, type);
    hand(stream, header, HEADER_BYTES);
    if (type == IHDR) {
        uint8_t fields[IHDR_BYTES] = {};
        if (stream.chunkLeft != IHDR_BYTES || !readChunkData(stream, fields, IHDR_BYTES))
            return stop(stream, PngStreamEnd::DAMAGED);
        stream.width = bigEndian(fields);
        stream.height = bigEndian(fields + 4);
        stream.bitDepth = fields[8];
        stream.colourType = fields[9];
        stream.interlaced = fields[12] != 0;
        hand(stream, fields, IHDR_BYTES);
    }
    stream.phase = stream.chunkLeft > 0 ? DATA_NEXT : CRC_NEXT;
    return true;
}

// The next bytes for libspng, in pending.
bool produce(PngStream& stream)
{
    stream.pending.clear();
    stream.pendingBegin = 0;
    switch (stream.phase) {
    case SIGNATURE_NEXT: {
        uint8_t signature[sizeof SIGNATURE] = {};
        if (!readRaw(stream, signature, sizeof signature))
            return false;
        hand(stream, signature, sizeof signature);
        stream.phase = HEADER_NEXT;
        return true;
    }
    case HEADER_NEXT:
        return startChunk(stream);
    case DATA_NEXT: {
        const size_t piece = std::min<size_t>(stream.chunkLeft, PIECE_BYTES);
        stream.pending.resize(piece);
        if (!readChunkData(stream, stream.pending.data(), piece))
            return false;
        if (stream.chunkLeft == 0)
            stream.phase = CRC_NEXT;
        return true;
    }
    case CRC_NEXT: {
        uint8_t stored[CRC_BYTES] = {};
        if (!checkCrc(stream, stored))
            return false;
        hand(stream, stored, CRC_BYTES);
        stream.phase = stream.chunkType == IEND ? AFTER_END : HEADER_NEXT;
        return true;
    }
    case PICTURE_DATA:
        return producePictureChunk(stream);
    default:
        return stop(stream, PngStreamEnd::ENDED_EARLY);
    }
}

} // namespace

bool readPngStream(PngStream& stream, uint8_t* destination, size_t count)
{
    while (count > 0) {
        if (stream.pendingBegin == stream.pending.size() && !produce(stream))
            return false;
        const size_t piece = std::min(count, stream.pending.size() - stream.pendingBegin);
        std::memcpy(destination, stream.pending.data() + stream.pendingBegin, piece);
        stream.pendingBegin += piece;
        destination += piece;
        count -= piece;
    }
    return true;
}

bool pngStreamComplete(const PngStream& stream)
{
    return stream.failure == PngStreamEnd::NONE && stream.phase == AFTER_END;
}

} // namespace dithra

#endif
