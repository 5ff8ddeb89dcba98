// Files in memory, as the page's platform and the tests' hold them: reads
// through handles of their own, an output kept apart until it is committed
// whole (and the target as it was when it is discarded), a file known by
// its name, and a target's first bytes.
#include "core/memory_files.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// The files alone: what is not a file service answers nothing.
struct FilesOnly final : MemoryFiles {
    void writeConsole(std::string_view) override {}
    bool consoleIsUtf8() override { return false; }
    uint64_t freeMemory() override { return 0; }
    uint8_t readVideoMode() override { return 0; }
    void setVideoMode(uint8_t) override {}
    void putImage(const uint8_t*, size_t) override {}
    uint8_t waitForKey() override { return 0; }
};

Bytes readSome(Platform& platform, FileHandle file, size_t count)
{
    Bytes bytes(count, 0);
    ptrdiff_t got = platform.readFile(file, bytes.data(), count);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

ptrdiff_t writeText(Platform& platform, FileHandle file, const std::string& text)
{
    return platform.writeFile(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

TEST(MemoryFiles, ReadsThroughHandlesOfTheirOwn)
{
    FilesOnly files;
    files.files["IN.bmp"] = bytesOf("0123456789");
    EXPECT_EQ(files.openRead("in.bmp"), NO_FILE);
    EXPECT_EQ(files.openRead("MISSING"), NO_FILE);

    FileHandle first = files.openRead("IN.bmp");
    FileHandle second = files.openRead("IN.bmp");
    ASSERT_NE(first, NO_FILE);
    ASSERT_NE(second, first);
    EXPECT_EQ(files.fileSize(first), 10);
    EXPECT_EQ(readSome(files, first, 4), bytesOf("0123"));
    EXPECT_EQ(readSome(files, second, 2), bytesOf("01"));
    EXPECT_EQ(readSome(files, first, 100), bytesOf("456789"));
    EXPECT_EQ(readSome(files, first, 100), Bytes{});
    EXPECT_TRUE(files.seekFile(first, 8));
    EXPECT_EQ(readSome(files, first, 100), bytesOf("89"));
    EXPECT_TRUE(files.seekFile(first, 50));
    EXPECT_EQ(files.readFile(first, nullptr, 0), 0);

    uint8_t byte = 0;
    EXPECT_EQ(files.writeFile(first, &byte, 1), -1);   // read only
    EXPECT_TRUE(files.closeFile(first));
    EXPECT_FALSE(files.closeFile(first));
    EXPECT_EQ(files.readFile(first, &byte, 1), -1);
    EXPECT_FALSE(files.seekFile(first, 0));
    EXPECT_EQ(files.fileSize(first), -1);
    EXPECT_EQ(files.readFile(NO_FILE, &byte, 1), -1);
    EXPECT_EQ(files.readFile(99, &byte, 1), -1);
    EXPECT_EQ(readSome(files, second, 1), bytesOf("2"));
}

TEST(MemoryFiles, AnOutputTakesItsTargetsPlaceOnlyWhole)
{
    FilesOnly files;
    files.files["OUT.pcx"] = bytesOf("earlier picture");
    FileHandle output = files.openOutput("OUT.pcx", true);
    ASSERT_NE(output, NO_FILE);
    EXPECT_EQ(writeText(files, output, "HEADER and rows"), 15);
    // The header rewritten in place, and a gap that reads as zeros.
    EXPECT_TRUE(files.seekFile(output, 0));
    EXPECT_EQ(writeText(files, output, "header"), 6);
    EXPECT_TRUE(files.seekFile(output, 17));
    EXPECT_EQ(writeText(files, output, "!"), 1);
    uint8_t byte = 0;
    EXPECT_EQ(files.readFile(output, &byte, 1), -1);   // written alone
    // Until it is committed the target is what it was.
    EXPECT_EQ(files.files["OUT.pcx"], bytesOf("earlier picture"));
    EXPECT_EQ(files.fileSize(output), 15);
    EXPECT_EQ(files.examineOutput("OUT.pcx").headBytes, 15u);

    EXPECT_TRUE(files.commitOutput(output));
    Bytes expected = bytesOf("header and rows");
    expected.insert(expected.end(), {0, 0, '!'});
    EXPECT_EQ(files.files["OUT.pcx"], expected);
    EXPECT_FALSE(files.commitOutput(output));
    EXPECT_EQ(writeText(files, output, "late"), -1);

    // Discarded, nothing of it arrives; a new name is not made either.
    FileHandle replaced = files.openOutput("OUT.pcx", false);
    FileHandle fresh = files.openOutput("NEW.pcx", false);
    EXPECT_EQ(writeText(files, replaced, "other"), 5);
    EXPECT_EQ(writeText(files, fresh, "other"), 5);
    files.discardOutput(replaced);
    files.discardOutput(fresh);
    EXPECT_EQ(files.files["OUT.pcx"], expected);
    EXPECT_EQ(files.files.count("NEW.pcx"), 0u);
    EXPECT_FALSE(files.commitOutput(replaced));

    // An input's handle is no output.
    FileHandle input = files.openRead("OUT.pcx");
    EXPECT_FALSE(files.commitOutput(input));
    EXPECT_EQ(files.files["OUT.pcx"], expected);
}

TEST(MemoryFiles, AFileIsKnownByItsName)
{
    FilesOnly files;
    files.files["A.bmp"] = Bytes(200, 0x41);
    files.files["B.bmp"] = Bytes(200, 0x41);
    files.files["EMPTY"] = {};
    FileHandle a = files.openRead("A.bmp");
    FileHandle again = files.openRead("A.bmp");
    FileHandle b = files.openRead("B.bmp");
    EXPECT_TRUE(sameFile(files.identifyFile(a), files.identifyFile(again)));
    EXPECT_FALSE(sameFile(files.identifyFile(a), files.identifyFile(b)));
    EXPECT_FALSE(files.identifyFile(NO_FILE).known);

    OutputTarget target = files.examineOutput("A.bmp");
    EXPECT_EQ(target.kind, TargetKind::REGULAR);
    EXPECT_TRUE(sameFile(target.identity, files.identifyFile(a)));
    EXPECT_FALSE(target.empty);
    EXPECT_EQ(target.headBytes, TARGET_HEAD_BYTES);
    EXPECT_EQ(target.head[TARGET_HEAD_BYTES - 1], 0x41);

    OutputTarget empty = files.examineOutput("EMPTY");
    EXPECT_EQ(empty.kind, TargetKind::REGULAR);
    EXPECT_TRUE(empty.empty);
    EXPECT_EQ(empty.headBytes, 0u);

    OutputTarget missing = files.examineOutput("a.bmp");
    EXPECT_EQ(missing.kind, TargetKind::MISSING);
    EXPECT_FALSE(missing.identity.known);
}

} // namespace dithra::test
