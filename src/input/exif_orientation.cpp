/*
 * Finds the orientation by walking the first TIFF directory of an EXIF block. readExifOrientation
 * checks and skips the signature, then readTiffOrientation does the work through a Tiff view,
 * which carries the byte order into each read.
 */
#include "input/exif_orientation.h"

#include "core/orientation.h"

#include <cstring>

namespace dithra {

namespace {

constexpr uint8_t EXIF_SIGNATURE[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t TIFF_START = sizeof EXIF_SIGNATURE;
constexpr uint16_t TIFF_MAGIC = 42;
constexpr uint16_t ORIENTATION_TAG = 0x0112;
constexpr uint16_t TYPE_SHORT = 3;
constexpr size_t ENTRY_BYTES = 12;

struct Tiff {
    const uint8_t* bytes;   // from the byte order mark on
    size_t size;
    bool bigEndian;

    // Comparing with the bytes left avoids a sum that could wrap: size 20, offset 12, count 12
    // fails because only 8 remain.
    bool has(size_t offset, size_t count) const { return offset <= size && count <= size - offset; }

    // Checks no bounds: the caller must have tested the range first.
    uint32_t read(size_t offset, size_t count) const
    {
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i) {
            // Visits the most significant byte first in either order: little-endian 12 01 at
            // offset 10 reads 11, then 10, giving 0x0112.
            size_t at = bigEndian ? offset + i : offset + count - 1 - i;
            value = (value << 8) | bytes[at];
        }
        return value;
    }
};

} // namespace

uint8_t readExifOrientation(const uint8_t* segment, size_t size)
{
    if (size < TIFF_START + 8 || std::memcmp(segment, EXIF_SIGNATURE, TIFF_START) != 0)
        return EXIF_UPRIGHT;
    return readTiffOrientation(segment + TIFF_START, size - TIFF_START);
}

uint8_t readTiffOrientation(const uint8_t* block, size_t size)
{
    if (size < 8)
        return EXIF_UPRIGHT;
    Tiff tiff{block, size, false};
    if (tiff.bytes[0] == 'M' && tiff.bytes[1] == 'M')
        tiff.bigEndian = true;
    else if (tiff.bytes[0] != 'I' || tiff.bytes[1] != 'I')
        return EXIF_UPRIGHT;
    if (tiff.read(2, 2) != TIFF_MAGIC)
        return EXIF_UPRIGHT;

    size_t directory = tiff.read(4, 4);
    if (!tiff.has(directory, 2))
        return EXIF_UPRIGHT;
    size_t entries = tiff.read(directory, 2);
    for (size_t i = 0; i < entries; ++i) {
        size_t entry = directory + 2 + i * ENTRY_BYTES;
        // The stored count may exceed the block, so each entry is tested before it is read.
        if (!tiff.has(entry, ENTRY_BYTES))
            return EXIF_UPRIGHT;
        if (tiff.read(entry, 2) != ORIENTATION_TAG)
            continue;
        // The first orientation entry decides; a malformed one ends the search.
        if (tiff.read(entry + 2, 2) != TYPE_SHORT || tiff.read(entry + 4, 4) != 1)
            return EXIF_UPRIGHT;
        // A 16-bit value stands in the first two bytes of the value field.
        uint32_t value = tiff.read(entry + 8, 2);
        if (value < EXIF_UPRIGHT || value > EXIF_TURN_LEFT)
            return EXIF_UPRIGHT;
        return static_cast<uint8_t>(value);
    }
    return EXIF_UPRIGHT;
}

} // namespace dithra
