// The input file's read-ahead buffer: lines that place nothing are read
// past without a copy, lines that do are used where they stand in the
// buffer; either way every byte is read once, in file order, and a file
// that ends inside a skipped line is refused at that line. The first bytes
// can be looked at without being consumed, however a pipe delivers them.
#include "core/buffers.h"
#include "input/input_file.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dithra::test {
namespace {

constexpr size_t LINE_BYTES = 6000;  // does not divide the 64 KiB buffer

TEST(InputFile, ReadsAndSkipsLinesInFileOrder)
{
    MemoryPlatform platform;
    Bytes content(34 * LINE_BYTES - 1000);  // the last line is cut short
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>((i * 7) % 251);
    platform.files["lines"] = content;
    InputFile file;
    ASSERT_TRUE(openInputFile(platform, file, "lines"));
    std::vector<uint8_t> rawLine(RAW_LINE_BYTES);

    bool sawCopy = false;
    for (size_t y = 0; y < 33; ++y) {
        if (y % 3 == 1) {
            EXPECT_TRUE(skipBytes(platform, file, LINE_BYTES)) << "line " << y;
            continue;
        }
        const uint8_t* line = nullptr;
        ASSERT_TRUE(readBytesInPlace(platform, file, LINE_BYTES, rawLine.data(), line));
        sawCopy = sawCopy || line == rawLine.data();
        for (size_t i = 0; i < LINE_BYTES; i += 97)
            ASSERT_EQ(line[i], content[y * LINE_BYTES + i]) << "line " << y << " byte " << i;
    }
    // Line 21 (bytes 126,000 to 131,999) straddles the second buffer's end
    // and is copied; line 10, across the first one's end, is skipped.
    EXPECT_TRUE(sawCopy);
    EXPECT_FALSE(skipBytes(platform, file, LINE_BYTES));
}

TEST(InputFile, ReadingInPlaceAtTheEndIsRefused)
{
    MemoryPlatform platform;
    platform.files["short"] = Bytes(LINE_BYTES + 10, 1);
    InputFile file;
    ASSERT_TRUE(openInputFile(platform, file, "short"));
    std::vector<uint8_t> rawLine(RAW_LINE_BYTES);
    const uint8_t* line = nullptr;
    EXPECT_TRUE(readBytesInPlace(platform, file, LINE_BYTES, rawLine.data(), line));
    EXPECT_FALSE(readBytesInPlace(platform, file, LINE_BYTES, rawLine.data(), line));
}

// However the bytes arrive, a peek shows the same first bytes and leaves
// them to be read: the file reads on from its start afterwards.
TEST(InputFilePeek, SeesTheFirstBytesWithoutConsumingThem)
{
    Bytes content(300);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 5);
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{200}}) {
        MemoryPlatform platform;
        platform.files["pipe"] = content;
        platform.readChunk = chunk;
        InputFile file;
        ASSERT_TRUE(openInputFile(platform, file, "pipe"));
        uint8_t first = 0;
        ASSERT_TRUE(readBytes(platform, file, &first, 1));  // one byte in already
        const uint8_t* head = nullptr;
        size_t count = 0;
        peekBytes(platform, file, 132, head, count);
        ASSERT_EQ(count, 132u) << "reads of " << chunk;
        EXPECT_EQ(Bytes(head, head + count), Bytes(content.begin() + 1, content.begin() + 133)) << "reads of " << chunk;
        Bytes rest(299);
        ASSERT_TRUE(readBytes(platform, file, rest.data(), rest.size())) << "reads of " << chunk;
        EXPECT_EQ(rest, Bytes(content.begin() + 1, content.end())) << "reads of " << chunk;
    }
}

TEST(InputFilePeek, ShorterFileShowsWhatItHolds)
{
    MemoryPlatform platform;
    platform.files["tiny"] = {1, 2, 3};
    InputFile file;
    ASSERT_TRUE(openInputFile(platform, file, "tiny"));
    const uint8_t* head = nullptr;
    size_t count = 0;
    peekBytes(platform, file, 132, head, count);
    EXPECT_EQ(Bytes(head, head + count), (Bytes{1, 2, 3}));
    EXPECT_EQ(readByte(platform, file), 1);
}

// A 64 x 600 picture fills 200 rows from lines 0, 3, 6, 9, ..., 297, 301,
// ... (row i from line 599 i / 199): lines 1 and 300 place nothing.
struct CutCase {
    const char* name;
    size_t lineCutInside;
    std::string dots;
};

class CutInsideASkippedLine : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutInsideASkippedLine, EndsAtThatLine)
{
    const CutCase& c = GetParam();
    MemoryPlatform platform;
    Bytes bmp = makeGrayBmp(64, 600, [](int x, int y) { return static_cast<uint8_t>(x + y); });
    const size_t pixelStart = 54 + 4 * 256;
    bmp.resize(pixelStart + 64 * c.lineCutInside + 10);
    platform.files["CUT.bmp"] = bmp;
    RunResult result = runWith(platform, {"CUT"});
    EXPECT_EQ(result.exitCode, 2);
    const std::string tail = " Mapping " + c.dots + "\r\n\a error: Abnormal end of CUT.bmp\r\n";
    ASSERT_GE(result.console.size(), tail.size()) << result.console;
    EXPECT_EQ(result.console.substr(result.console.size() - tail.size()), tail) << result.console;
}

INSTANTIATE_TEST_SUITE_P(Cases, CutInsideASkippedLine,
                         ::testing::Values(CutCase{"Line1", 1, "."},
                                           CutCase{"Line300", 300, std::string(19, '.')}),
                         [](const ::testing::TestParamInfo<CutCase>& param) { return param.param.name; });

} // namespace
} // namespace dithra::test
