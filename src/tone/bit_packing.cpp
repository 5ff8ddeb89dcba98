#include "tone/bit_packing.h"

#include "common/console.h"

#include <cstring>

namespace dithra {

namespace {

void packRow(const uint8_t* gray, unsigned outWidth, unsigned lastByteIndex, uint8_t threshold,
             uint8_t* bits)
{
    for (unsigned x = 0; x <= lastByteIndex; ++x) {
        unsigned value = 0;
        for (unsigned k = 0; k < 8; ++k) {
            unsigned j = 8 * x + k;
            value <<= 1;
            if (j < outWidth && gray[j] < threshold)
                value |= 1;
        }
        bits[x] = static_cast<uint8_t>(value);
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

void packBitmap(Platform& platform, const GrayCanvas& canvas, const ConversionSettings& settings,
                const Geometry& geometry, RunBuffers& buffers)
{
    platform.writeConsole(" Coding ");
    for (unsigned y = 0; y < settings.outHeight; ++y) {
        writeProgressDot(platform, y);
        uint8_t* bits = monoRow(buffers, y);
        packRow(canvas.rows[y].data(), settings.outWidth, geometry.lastByteIndex,
                settings.threshold, bits);
        clearRowMargins(bits, geometry.offsetX, geometry.imageWidth);
    }
    for (unsigned y = 0; y < geometry.offsetY; ++y)
        std::memset(monoRow(buffers, y), 0, MONO_ROW_BYTES);
    for (unsigned y = geometry.offsetY + geometry.imageHeight; y < MONO_ROWS; ++y)
        std::memset(monoRow(buffers, y), 0, MONO_ROW_BYTES);
    endLine(platform);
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
