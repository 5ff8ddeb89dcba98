// A PNG file as libspng reads it, checked on its way. libspng decodes the
// rows it needs and stops: it does not look at what the compressed data
// holds after the last row, nor whether the stream ends with its
// Adler-32, and it steps over an ancillary chunk out of place. This
// stream does, chunk by chunk:
//
//   8  the signature, then chunks: 4 length (big-endian), 4 type,
//      length bytes of data, 4 CRC-32 of type and data.
//
//   - every chunk's CRC is checked here (so libspng is told to trust them);
//   - PLTE only before the first IDAT, once, and not in a gray picture;
//     tRNS only before the first IDAT, once, after the PLTE of a palette
//     picture and never with an alpha channel;
//   - the IDAT chunks stand together; their data, one zlib stream, is
//     inflated here in full: it must give exactly the bytes of the
//     picture's rows and then end, Adler-32 included, with nothing after.
//
// The inflated rows are handed to libspng as a zlib stream of stored
// blocks, so that the data is inflated once and libspng only copies it.
//
// An animated PNG (acTL before the first IDAT) whose IDAT is not its first
// frame (no fcTL before it) shows the first frame of its animation, as
// browsers do: its fdAT data stands in for the IDAT data, when the frame
// covers the picture. The reader learns from the stream which it is.
#pragma once

#include "input/picture_format.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dithra {

struct PngInflater;

struct PngInflaterRelease {
    void operator()(PngInflater* inflater) const;
};

enum class PngStreamEnd : uint8_t { NONE, ENDED_EARLY, DAMAGED };

struct PngStream {
    FormatInput* input = nullptr;     // while libspng reads
    PngStreamEnd failure = PngStreamEnd::NONE;
    // From IHDR.
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colourType = 0;
    bool interlaced = false;
    // What the chunks so far said.
    bool palette = false;
    bool transparency = false;
    bool animated = false;            // acTL before the first IDAT
    bool frameBeforeData = false;     // fcTL before the first IDAT: the IDAT is the first frame
    bool firstFrameShown = false;     // the fdAT of the first frame stands in for the IDAT
    bool frameCoversPicture = true;   // the first frame's region is the whole picture

    // The reading itself.
    unsigned phase = 0;
    uint32_t chunkLeft = 0;           // data bytes of the chunk being read
    uint32_t chunkType = 0;
    uint32_t crc = 0;
    uint32_t dataType = 0;            // of the picture's data chunks: IDAT, or fdAT
    bool dataEnded = false;           // the picture's data chunks are over
    bool zlibHeaderGiven = false;
    uint64_t rowBytes = 0;            // the inflated size the rows take
    uint64_t inflated = 0;
    std::unique_ptr<PngInflater, PngInflaterRelease> inflater;
    std::vector<uint8_t> pending;     // bytes for libspng, from pendingBegin on
    size_t pendingBegin = 0;
    std::vector<uint8_t> compressed;
    uint8_t heldHeader[8] = {};       // a chunk header read ahead, not yet handed on
    bool headerHeld = false;
};

// Fills destination with count bytes of the stream for libspng; false at
// a failure, which stream.failure says.
bool readPngStream(PngStream& stream, uint8_t* destination, size_t count);

// Whether the stream has handed on the end marker whole, and nothing failed.
bool pngStreamComplete(const PngStream& stream);

} // namespace dithra
