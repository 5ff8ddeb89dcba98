#include "tone/bit_packing.h"

#include "core/settings.h"

#include <algorithm>
#include <cstring>

namespace dithra {

namespace {

// Eight gray levels to one byte, leftmost in the most significant bit.
inline unsigned packByte(const uint8_t* gray, unsigned count)
{
    unsigned value = 0;
    for (unsigned k = 0; k < 8; ++k)
        value = (value << 1) | (k < count && gray[k] < THRESHOLD ? 1u : 0u);
    return value;
}

void packRow(const uint8_t* gray, unsigned outWidth, unsigned lastByteIndex, uint8_t* bits)
{
    // Whole bytes of the frame without a test per pixel; the bits of the
    // last bytes that lie past the frame's width stay clear.
    const unsigned wholeBytes = std::min(outWidth / 8, lastByteIndex + 1);
    for (unsigned x = 0; x < wholeBytes; ++x) {
        const uint8_t* g = gray + 8 * x;
        unsigned value = 0;
        for (unsigned k = 0; k < 8; ++k)
            value = (value << 1) | (g[k] < THRESHOLD ? 1u : 0u);
        bits[x] = static_cast<uint8_t>(value);
    }
    for (unsigned x = wholeBytes; x <= lastByteIndex; ++x) {
        const unsigned start = 8 * x;
        bits[x] = static_cast<uint8_t>(packByte(gray + start, start < outWidth ? outWidth - start : 0));
    }
}

// Whole bytes outside the image are cleared, the two edge bytes masked.
void clearRowMargins(uint8_t* bits, unsigned offsetX, unsigned imageWidth)
{
    unsigned firstByte = offsetX / 8;
    unsigned lastColumn = offsetX + imageWidth - 1;
    unsigned lastByte = lastColumn / 8;
    std::memset(bits, 0, firstByte);
    if (lastByte + 1 < MONO_ROW_BYTES)
        std::memset(bits + lastByte + 1, 0, MONO_ROW_BYTES - lastByte - 1);
    bits[firstByte] &= static_cast<uint8_t>(0xFF >> (offsetX % 8));
    bits[lastByte] &= static_cast<uint8_t>(0xFF << (7 - lastColumn % 8));
}

} // namespace

void packBitmap(const GrayCanvas& canvas, const Geometry& geometry, RunBuffers& buffers,
                ProgressSink& progress)
{
    for (unsigned y = 0; y < geometry.outHeight; ++y) {
        reportProgress(progress, y);
        uint8_t* bits = monoRow(buffers, y);
        packRow(canvas.rows[y].data(), geometry.outWidth, geometry.lastByteIndex, bits);
        clearRowMargins(bits, geometry.offsetX, geometry.imageWidth);
    }
    for (unsigned y = 0; y < geometry.offsetY; ++y)
        std::memset(monoRow(buffers, y), 0, MONO_ROW_BYTES);
    for (unsigned y = geometry.offsetY + geometry.imageHeight; y < MONO_ROWS; ++y)
        std::memset(monoRow(buffers, y), 0, MONO_ROW_BYTES);
}

void negateBitmap(RunBuffers& buffers)
{
    for (unsigned y = 0; y < MONO_ROWS; ++y) {
        uint8_t* bits = monoRow(buffers, y);
        for (size_t b = 0; b < MONO_ROW_BYTES; ++b)
            bits[b] = static_cast<uint8_t>(~bits[b]);
    }
}

} // namespace dithra
