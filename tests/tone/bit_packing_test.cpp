// Packing the canvas to bits: the threshold, the frame width, the margins
// around the placed image, negation, and the " Coding " progress line.
#include "tone/bit_packing.h"

#include "support/dot_recorder.h"
#include "support/pcx_expect.h"
#include "support/test_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace dithra {
namespace {

// What the bitmap holds before packing: the buffer is not cleared when allocated.
constexpr uint8_t STALE = 0x5A;

struct Frame {
    uint16_t outWidth = 640;
    uint16_t outHeight = 200;
    uint16_t offsetX = 0;
    uint16_t offsetY = 0;
    uint16_t imageWidth = 640;
    uint16_t imageHeight = 200;
};

struct Packed {
    RunBuffers buffers;
    std::string dots;  // the progress the phase gave

    const uint8_t* row(size_t y) const { return monoRow(buffers, y); }
};

// Packs a canvas of 480 rows whose every pixel is `level`, except where
// `paint` says otherwise.
Packed pack(const Frame& f, uint8_t level, const std::vector<std::array<unsigned, 3>>& paint = {})
{
    Geometry geometry;
    geometry.outWidth = f.outWidth;
    geometry.outHeight = f.outHeight;
    geometry.offsetX = f.offsetX;
    geometry.offsetY = f.offsetY;
    geometry.imageWidth = f.imageWidth;
    geometry.imageHeight = f.imageHeight;
    geometry.lastByteIndex = static_cast<uint16_t>((f.outWidth + 7) / 8 - 1);
    geometry.lastRow = static_cast<uint16_t>(f.outHeight > 200 ? f.outHeight - 1 : 199);

    Packed packed;
    allocateBuffers(packed.buffers, 479);
    std::fill(packed.buffers.monoBitmap.begin(), packed.buffers.monoBitmap.end(), STALE);
    CanvasRow filled;
    filled.fill(level);
    for (CanvasRow& row : packed.buffers.canvas.rows)
        row = filled;
    for (const auto& [x, y, value] : paint)
        packed.buffers.canvas.rows[y][x] = static_cast<uint8_t>(value);

    test::DotRecorder progress;
    packBitmap(packed.buffers.canvas, geometry, packed.buffers, progress);
    packed.dots = progress.dots;
    return packed;
}

// Row y, bytes from..to (inclusive) all hold value.
void expectBytes(const Packed& p, size_t y, size_t from, size_t to, uint8_t value)
{
    for (size_t b = from; b <= to; ++b)
        ASSERT_EQ(p.row(y)[b], value) << "row " << y << " byte " << b;
}

void expectRows(const Packed& p, size_t from, size_t to, uint8_t value)
{
    for (size_t y = from; y <= to; ++y)
        expectBytes(p, y, 0, 79, value);
}

TEST(BitPacking, BelowThresholdIsSetFromThresholdOnClear)
{
    // Light canvas with a few marked pixels in a full frame.
    Packed p = pack({}, 200, {{{0, 0, 127}}, {{1, 0, 128}}, {{639, 0, 0}}, {{8, 5, 0}}, {{9, 5, 128}},
                              {{639, 199, 127}}, {{0, 199, 255}}, {{100, 150, 1}}});
    for (size_t y = 0; y < 480; ++y) {
        for (size_t b = 0; b < 80; ++b) {
            uint8_t expected = 0;
            if (y == 0 && b == 0) expected = 0x80;
            if (y == 0 && b == 79) expected = 0x01;
            if (y == 5 && b == 1) expected = 0x80;
            if (y == 199 && b == 79) expected = 0x01;
            if (y == 150 && b == 12) expected = 0x08;  // column 100 = 8 x 12 + 4
            ASSERT_EQ(p.row(y)[b], expected) << "row " << y << " byte " << b;
        }
    }
    // The 8-byte header belongs to the preview.
    for (size_t i = 0; i < MONO_HEADER_BYTES; ++i)
        EXPECT_EQ(p.buffers.monoBitmap[i], STALE) << i;
}

// A canvas dark everywhere, packed into a frame (and negated): every row of
// the placed image holds the byte runs listed, from byte 0 to byte 79;
// every other row of the 480, margins and rows beyond the frame, is
// `otherRows`.
TEST(BitPacking, FramesOfADarkCanvas)
{
    struct ByteRun {
        size_t from;
        size_t to;
        uint8_t value;
    };
    struct Case {
        const char* name;
        Frame frame;
        bool negate;
        std::vector<ByteRun> imageRow;
        uint8_t otherRows;
    };
    const Case cases[] = {
        {"full frame: every byte from the canvas", {}, false, {{0, 79, 0xFF}}, 0x00},
        // The canvas is dark beyond column 99 too, but packs clear there;
        // columns 96 to 99 stand in the top four bits of byte 12.
        {"width 100: no bits past the frame", {100, 50, 0, 0, 100, 50}, false,
         {{0, 11, 0xFF}, {12, 12, 0xF0}, {13, 79, 0x00}}, 0x00},
        {"width 100 negated", {100, 50, 0, 0, 100, 50}, true,
         {{0, 11, 0x00}, {12, 12, 0x0F}, {13, 79, 0xFF}}, 0xFF},
        // Columns 3 to 632: byte 0 keeps 0x1F, byte 79 column 632 only.
        {"offset 3, width 630", {640, 200, 3, 0, 630, 200}, false,
         {{0, 0, 0x1F}, {1, 78, 0xFF}, {79, 79, 0x80}}, 0x00},
        // Columns 4 to 11: the left mask of byte 0 and the right one of byte 1.
        {"eight columns across two bytes", {16, 8, 4, 0, 8, 8}, false,
         {{0, 0, 0x0F}, {1, 1, 0xF0}, {2, 79, 0x00}}, 0x00},
        // Columns 20 to 619 of rows 25 to 174: bytes 0 and 1 clear, byte 2
        // from column 20, byte 77 up to column 619.
        {"margins on every side", {640, 200, 20, 25, 600, 150}, false,
         {{0, 1, 0x00}, {2, 2, 0x0F}, {3, 76, 0xFF}, {77, 77, 0xF0}, {78, 79, 0x00}}, 0x00},
        {"margins on every side, negated", {640, 200, 20, 25, 600, 150}, true,
         {{0, 1, 0xFF}, {2, 2, 0xF0}, {3, 76, 0x00}, {77, 77, 0x0F}, {78, 79, 0xFF}}, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.imageRow.front().from, 0u);
        ASSERT_EQ(c.imageRow.back().to, 79u);
        Packed p = pack(c.frame, 0);
        if (c.negate)
            negateBitmap(p.buffers);
        const size_t top = c.frame.offsetY;
        const size_t bottom = top + c.frame.imageHeight - 1;
        for (size_t y = top; y <= bottom; ++y)
            for (const ByteRun& run : c.imageRow)
                expectBytes(p, y, run.from, run.to, run.value);
        if (top > 0)
            expectRows(p, 0, top - 1, c.otherRows);
        expectRows(p, bottom + 1, 479, c.otherRows);
        // The 8-byte header belongs to the preview, negated or not.
        for (size_t i = 0; i < MONO_HEADER_BYTES; ++i)
            EXPECT_EQ(p.buffers.monoBitmap[i], STALE) << i;
    }
}

TEST(BitPacking, EdgeMasksForEveryPosition)
{
    const uint8_t leftMask[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
    const uint8_t rightMask[8] = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
    for (uint16_t position = 0; position < 8; ++position) {
        SCOPED_TRACE("position " + std::to_string(position));
        // First image column 8 + position (byte 1), last 560 + position (byte 70).
        Frame f{640, 200, static_cast<uint16_t>(8 + position), 10, 553, 100};
        Packed p = pack(f, 0);
        for (size_t y = 10; y < 110; ++y) {
            expectBytes(p, y, 0, 0, 0x00);
            expectBytes(p, y, 1, 1, leftMask[position]);
            expectBytes(p, y, 2, 69, 0xFF);
            expectBytes(p, y, 70, 70, rightMask[position]);
            expectBytes(p, y, 71, 79, 0x00);
        }
        expectRows(p, 0, 9, 0x00);
        expectRows(p, 110, 479, 0x00);
    }
}

TEST(BitPacking, CodingLineHasADotPer16Rows)
{
    struct Case {
        uint16_t outHeight;
        size_t dots;
    };
    for (Case c : std::vector<Case>{{200, 13}, {480, 30}, {8, 1}, {16, 1}, {17, 2}, {193, 13}, {192, 12}}) {
        Packed p = pack({640, c.outHeight, 0, 0, 640, c.outHeight}, 0);
        EXPECT_EQ(p.dots, std::string(c.dots, '.')) << "height " << c.outHeight;
    }
}

} // namespace

namespace test {

// A whole run of a frame that ends inside a byte: the filler bits stay
// white, with -n too.
TEST(BitPacking, NarrowFrameKeepsFillerBitsOut)
{
    // 100 x 50, one bit, every pixel palette entry 0 (black); the filler
    // bits of each line's last byte are entry 0 too, but lie past the
    // frame: each row is 12 bytes FF and F0 (with -n: 00 and 0F).
    BmpLayout layout;
    layout.bits = 1;
    layout.width = 100;
    layout.height = 50;
    layout.palette = {{0, 0, 0}, {255, 255, 255}};
    layout.pixel = [](int, int) { return uint8_t{0}; };
    Bytes bmp = makeBmp(layout);
    PictureRun c = convertPicture(bmp, {"-o", "-b"});
    EXPECT_EQ(c.result.exitCode, 0) << c.result.console;
    EXPECT_EQ(c.file, expectedPcxFile(expectedPcxHeader(100, 50), std::vector<Bytes>(50, Bytes{0xCC, 0xFF, 0xC1, 0xF0})));
    PictureRun n = convertPicture(bmp, {"-o", "-b", "-n"});
    EXPECT_EQ(n.file, expectedPcxFile(expectedPcxHeader(100, 50), std::vector<Bytes>(50, Bytes{0xCC, 0x00, 0x0F})));
}

} // namespace test

} // namespace dithra
