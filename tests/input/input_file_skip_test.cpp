// Lines that place nothing are read past without a copy, lines that do are
// used where they stand in the read-ahead buffer; either way every byte is
// read once, in file order, and a file that ends inside a skipped line is
// refused at that line.
#include "core/buffers.h"
#include "input/input_file.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dithra::test {
namespace {

constexpr size_t LINE_BYTES = 6000;  // does not divide the 64 KiB buffer

TEST(InputFileSkip, ReadsAndSkipsLinesInFileOrder)
{
    MemoryPlatform platform;
    Bytes content(34 * LINE_BYTES - 1000);  // the last line is cut short
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>((i * 7) % 251);
    platform.files["lines"] = content;
    InputFile file;
    ASSERT_TRUE(openInputFile(platform, file, "lines"));
    SourceInfo source;
    source.srcLineBytes = static_cast<uint16_t>(LINE_BYTES);
    std::vector<uint8_t> rawLine(RAW_LINE_BYTES);

    bool sawCopy = false;
    for (size_t y = 0; y < 33; ++y) {
        if (y % 3 == 1) {
            EXPECT_TRUE(skipSourceLine(platform, file, source).ok()) << "line " << y;
            continue;
        }
        const uint8_t* line = nullptr;
        ASSERT_TRUE(readSourceLineInPlace(platform, file, source, rawLine.data(), line).ok());
        sawCopy = sawCopy || line == rawLine.data();
        for (size_t i = 0; i < LINE_BYTES; i += 97)
            ASSERT_EQ(line[i], content[y * LINE_BYTES + i]) << "line " << y << " byte " << i;
    }
    // Line 21 (bytes 126,000 to 131,999) straddles the second buffer's end
    // and is copied; line 10, across the first one's end, is skipped.
    EXPECT_TRUE(sawCopy);
    EXPECT_EQ(skipSourceLine(platform, file, source).error, RunError::ABNORMAL_END);
}

TEST(InputFileSkip, ReadingInPlaceAtTheEndIsRefused)
{
    MemoryPlatform platform;
    platform.files["short"] = Bytes(LINE_BYTES + 10, 1);
    InputFile file;
    ASSERT_TRUE(openInputFile(platform, file, "short"));
    SourceInfo source;
    source.srcLineBytes = static_cast<uint16_t>(LINE_BYTES);
    std::vector<uint8_t> rawLine(RAW_LINE_BYTES);
    const uint8_t* line = nullptr;
    EXPECT_TRUE(readSourceLineInPlace(platform, file, source, rawLine.data(), line).ok());
    Status status = readSourceLineInPlace(platform, file, source, rawLine.data(), line);
    EXPECT_EQ(status.error, RunError::ABNORMAL_END);
    EXPECT_EQ(status.detail, "short");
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
