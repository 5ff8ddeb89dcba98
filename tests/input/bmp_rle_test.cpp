// Run-length BMP lines: runs, literal stretches and their padding, the
// three escapes, and the data that must be refused.
#include "input/bmp_rle.h"

#include <gtest/gtest.h>

#include <vector>

namespace dithra::test {

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    std::vector<Bytes> lines;
    std::vector<bool> empty;           // the decoder said the line is all index 0
    RunError error = RunError::NONE;   // the first line that failed
    size_t bytesRead = 0;
};

Decoded decodeAll(const Bytes& data, uint32_t width, uint32_t height, unsigned bits)
{
    RleState state;
    startRle(state, width, height, bits);
    MemoryBytes memory{data.data(), data.size()};
    ByteFeed feed = feedFromMemory(memory);
    Decoded decoded;
    // One buffer for every line, as the reader gives it, dirty at first.
    Bytes line(rleLineBytes(state), 0xEE);
    for (uint32_t y = 0; y < height; ++y) {
        decoded.error = decodeRleLine(state, feed, line.data());
        if (decoded.error != RunError::NONE)
            break;
        decoded.lines.push_back(line);
        decoded.empty.push_back(state.lineEmpty);
    }
    decoded.bytesRead = memory.position;
    return decoded;
}

// 5 x 3, 8 bits: a run and a padded literal, an end of line; a run and a
// delta two pixels on and one line down; a run and the end of the picture.
const Bytes RLE8_PICTURE = {
    0x02, 0x07, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00,
    0x01, 0x09, 0x00, 0x02, 0x02, 0x01,
    0x02, 0x05, 0x00, 0x01,
};

// 5 x 3, 4 bits: a run of alternating halves; a literal of 3 (2 bytes,
// no padding) and a run; the end of the picture leaves line 2 empty.
const Bytes RLE4_PICTURE = {
    0x05, 0x12, 0x00, 0x00,
    0x00, 0x03, 0xAB, 0xC0, 0x02, 0x34, 0x00, 0x01,
};

TEST(BmpRle, EightBitRunsLiteralsAndEscapes)
{
    Decoded d = decodeAll(RLE8_PICTURE, 5, 3, 8);
    ASSERT_EQ(d.error, RunError::NONE);
    ASSERT_EQ(d.lines.size(), 3u);
    EXPECT_EQ(d.lines[0], (Bytes{7, 7, 1, 2, 3}));
    EXPECT_EQ(d.lines[1], (Bytes{9, 0, 0, 0, 0}));
    EXPECT_EQ(d.lines[2], (Bytes{0, 0, 0, 5, 5}));
}

TEST(BmpRle, FourBitLinesArePackedHighHalfFirst)
{
    Decoded d = decodeAll(RLE4_PICTURE, 5, 3, 4);
    ASSERT_EQ(d.error, RunError::NONE);
    ASSERT_EQ(d.lines.size(), 3u);
    EXPECT_EQ(d.lines[0], (Bytes{0x12, 0x12, 0x10}));
    EXPECT_EQ(d.lines[1], (Bytes{0xAB, 0xC3, 0x40}));
    EXPECT_EQ(d.lines[2], (Bytes{0x00, 0x00, 0x00}));

    // A literal of five halves takes three bytes and one byte of padding.
    Decoded odd = decodeAll({0x00, 0x05, 0x12, 0x34, 0x50, 0xFF, 0x03, 0x66, 0x00, 0x01}, 8, 1, 4);
    ASSERT_EQ(odd.error, RunError::NONE);
    EXPECT_EQ(odd.lines[0], (Bytes{0x12, 0x34, 0x56, 0x66}));
}

TEST(BmpRle, DeltasSkipLinesAndTheEndOfPictureStopsReading)
{
    // A delta of three lines from line 0 of 5: lines 1 and 2 are empty and
    // line 3 goes on at pixel 2.
    Decoded d = decodeAll({0x01, 0x04, 0x00, 0x02, 0x01, 0x03, 0x01, 0x08, 0x00, 0x01}, 3, 5, 8);
    ASSERT_EQ(d.error, RunError::NONE);
    ASSERT_EQ(d.lines.size(), 5u);
    EXPECT_EQ(d.lines[0], (Bytes{4, 0, 0}));
    EXPECT_EQ(d.lines[1], (Bytes{0, 0, 0}));
    EXPECT_EQ(d.lines[2], (Bytes{0, 0, 0}));
    EXPECT_EQ(d.lines[3], (Bytes{0, 0, 8}));
    EXPECT_EQ(d.lines[4], (Bytes{0, 0, 0}));
    EXPECT_EQ(d.bytesRead, 10u);
    // The lines the delta and the end of the picture left are known empty.
    EXPECT_EQ(d.empty, (std::vector<bool>{false, true, true, false, true}));

    // Bytes after the end of the picture are never read.
    Decoded early = decodeAll({0x02, 0x01, 0x00, 0x01, 0x99}, 2, 4, 8);
    ASSERT_EQ(early.error, RunError::NONE);
    EXPECT_EQ(early.bytesRead, 4u);
    EXPECT_EQ(early.lines[3], (Bytes{0, 0}));
}

TEST(BmpRle, RunsAndDeltasThatLeaveThePictureAreRefused)
{
    struct Case {
        const char* name;
        Bytes data;
        RunError expected;
    };
    // 5 x 3, 8 bits: the uncompressed line would be 8 bytes, and writers
    // may encode its padding.
    const Case cases[] = {
        {"run to the edge", {0x05, 0x01, 0x00, 0x00, 0x00, 0x01}, RunError::NONE},
        {"run into the padding", {0x08, 0x01, 0x00, 0x00, 0x00, 0x01}, RunError::NONE},
        {"run past the padding", {0x09, 0x01}, RunError::BMP_DATA_REFUSED},
        {"run past the padding later", {0x03, 0x01, 0x06, 0x01}, RunError::BMP_DATA_REFUSED},
        {"literal past the padding", {0x00, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, RunError::BMP_DATA_REFUSED},
        {"delta to the padding's end", {0x00, 0x02, 0x08, 0x00, 0x00, 0x01}, RunError::NONE},
        {"delta past the padding", {0x00, 0x02, 0x09, 0x00}, RunError::BMP_DATA_REFUSED},
        {"delta to the last line", {0x00, 0x02, 0x00, 0x02, 0x00, 0x01}, RunError::NONE},
        {"delta below the last line", {0x00, 0x02, 0x00, 0x03}, RunError::BMP_DATA_REFUSED},
        {"no end at all", {0x01, 0x01}, RunError::ABNORMAL_END},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeAll(c.data, 5, 3, 8).error, c.expected) << c.name;
    // 4 bits count pixels, not bytes: 5 pixels pad to 8.
    EXPECT_EQ(decodeAll({0x00, 0x09, 0x12, 0x34, 0x56, 0x78, 0x90, 0x00}, 5, 1, 4).error,
              RunError::BMP_DATA_REFUSED);
    EXPECT_EQ(decodeAll({0x09, 0x12}, 5, 1, 4).error, RunError::BMP_DATA_REFUSED);

    // What lands in the padding is dropped, not spilled into the next pixel.
    Decoded padded = decodeAll({0x03, 0x07, 0x05, 0x09, 0x00, 0x01}, 5, 1, 8);
    ASSERT_EQ(padded.error, RunError::NONE);
    EXPECT_EQ(padded.lines[0], (Bytes{7, 7, 7, 9, 9}));
    Decoded paddedNibbles = decodeAll({0x08, 0x12, 0x00, 0x01}, 5, 1, 4);
    ASSERT_EQ(paddedNibbles.error, RunError::NONE);
    EXPECT_EQ(paddedNibbles.lines[0], (Bytes{0x12, 0x12, 0x10}));
}

TEST(BmpRle, EveryCutEndsInARefusal)
{
    for (unsigned bits : {8u, 4u}) {
        const Bytes& whole = bits == 8 ? RLE8_PICTURE : RLE4_PICTURE;
        for (size_t size = 0; size < whole.size(); ++size) {
            Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size));
            EXPECT_EQ(decodeAll(cut, 5, 3, bits).error, RunError::ABNORMAL_END)
                << bits << " bits, " << size << " bytes";
        }
    }
}

} // namespace

} // namespace dithra::test
