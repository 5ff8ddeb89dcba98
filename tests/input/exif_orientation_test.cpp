// The orientation tag out of an EXIF segment: both byte orders, the tag
// among others, and damaged segments that must read as upright.
#include "input/exif_orientation.h"

#include "core/orientation.h"

#include <gtest/gtest.h>

#include <vector>

namespace dithra::test {

namespace {

using Bytes = std::vector<uint8_t>;

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;   // a 16-bit value in the field's first two bytes
};

// Appends the low count bytes of value: 42 in two bytes becomes 0x00 0x2A big-endian and 0x2A 0x00
// little-endian.
void put(Bytes& bytes, uint32_t value, int count, bool bigEndian)
{
    for (int i = 0; i < count; ++i) {
        int shift = bigEndian ? 8 * (count - 1 - i) : 8 * i;
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Puts the signature at bytes 0 to 5, the byte order at 6, the magic number at 8, the directory
// offset at 10, the entry count at 14 and entries of 12 bytes from 16 on. The damage cases patch
// these positions by number, so they must move with any change here.
Bytes exifSegment(const std::vector<Entry>& entries, bool bigEndian)
{
    Bytes bytes = {'E', 'x', 'i', 'f', 0, 0};
    bytes.push_back(bigEndian ? 'M' : 'I');
    bytes.push_back(bigEndian ? 'M' : 'I');
    put(bytes, 42, 2, bigEndian);
    // The offset counts from the byte-order mark, not from the signature: 8 is byte 14 of the
    // segment.
    put(bytes, 8, 4, bigEndian);   // the directory right after the header
    put(bytes, static_cast<uint32_t>(entries.size()), 2, bigEndian);
    for (const Entry& e : entries) {
        put(bytes, e.tag, 2, bigEndian);
        put(bytes, e.type, 2, bigEndian);
        put(bytes, e.count, 4, bigEndian);
        // A 16-bit value fills the front of its four-byte field. Written as four big-endian bytes,
        // 6 would be 00 00 00 06 and its first two bytes would read as 0.
        if (e.type == 3) {
            put(bytes, e.value, 2, bigEndian);
            put(bytes, 0, 2, bigEndian);
        } else {
            put(bytes, e.value, 4, bigEndian);
        }
    }
    put(bytes, 0, 4, bigEndian);   // no next directory
    return bytes;
}

uint8_t orientationOf(const Bytes& bytes) { return readExifOrientation(bytes.data(), bytes.size()); }

// The values of these two are offsets past the end of the 56-byte segment that three entries make,
// so the orientation must be found without the data they point to.
const Entry MAKE = {0x010F, 2, 6, 0x40};
const Entry RESOLUTION = {0x011A, 5, 1, 0x50};

TEST(ExifOrientation, TagIsFoundInBothByteOrdersAmongOtherTags)
{
    for (bool bigEndian : {false, true}) {
        for (uint8_t tag : {EXIF_UPSIDE_DOWN, EXIF_TURN_RIGHT, EXIF_TURN_LEFT, EXIF_MIRRORED}) {
            Bytes segment = exifSegment({MAKE, {0x0112, 3, 1, tag}, RESOLUTION}, bigEndian);
            EXPECT_EQ(orientationOf(segment), tag) << (bigEndian ? "MM " : "II ") << int{tag};
        }
    }
}

TEST(ExifOrientation, MissingOrDamagedTagsReadAsUpright)
{
    const Bytes good = exifSegment({{0x0112, 3, 1, 6}}, false);
    ASSERT_EQ(orientationOf(good), EXIF_TURN_RIGHT);

    struct Case {
        const char* name;
        Bytes segment;
    };
    Bytes badSignature = good;
    badSignature[0] = 'e';
    Bytes badOrder = good;
    badOrder[6] = 'I';
    badOrder[7] = 'M';
    Bytes badMagic = good;
    badMagic[8] = 43;
    Bytes farDirectory = good;
    farDirectory[10] = 0xF0;
    Bytes manyEntries = exifSegment({MAKE, RESOLUTION}, false);
    manyEntries[14] = 200;   // entries beyond the segment's end
    const Case cases[] = {
        {"no tag", exifSegment({MAKE, RESOLUTION}, false)},
        {"value 0", exifSegment({{0x0112, 3, 1, 0}}, false)},
        {"value 9", exifSegment({{0x0112, 3, 1, 9}}, true)},
        {"type long", exifSegment({{0x0112, 4, 1, 6}}, false)},
        {"count 2", exifSegment({{0x0112, 3, 2, 6}}, false)},
        {"signature", badSignature},
        {"byte order", badOrder},
        {"magic", badMagic},
        {"directory outside", farDirectory},
        {"entries outside", manyEntries},
        {"empty", Bytes{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orientationOf(c.segment), EXIF_UPRIGHT) << c.name;

    // Every cut of a good segment reads as upright, never past its end.
    for (size_t size = 0; size < good.size() - 4; ++size) {
        // The good segment has 32 bytes and its one entry ends at byte 28, so even the longest
        // cut, 27 bytes, breaks the entry.
        Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
        EXPECT_EQ(orientationOf(cut), EXIF_UPRIGHT) << size;
    }
}

} // namespace

} // namespace dithra::test
