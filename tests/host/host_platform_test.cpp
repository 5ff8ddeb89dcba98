// The real program in a scratch folder: what the host platform adds to
// the in-process runs (files on disk, the case of names, folders,
// standard output, the exit status, the console's character set).
#include "support/fixtures.h"
#include "support/memory_platform.h"
#include "support/pcx_expect.h"
#include "support/real_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

// The program with no environment but LC_ALL (none when empty).
Launch withLocale(const Args& args, const std::string& lcAll)
{
    Launch launch{args};
    launch.environment = Args{};
    if (!lcAll.empty())
        launch.environment->push_back("LC_ALL=" + lcAll);
    return launch;
}

class HostPlatformRun : public ::testing::Test {
protected:
    TempDir scratch;
    const fs::path& dir = scratch.path;
};

} // namespace

TEST_F(HostPlatformRun, ConvertsLikeTheInProcessRun)
{
    writeBytes(dir / "PIC.bmp", samplePicture());
    BinaryRun outcome = runBinary(dir, {"PIC"});
    EXPECT_EQ(outcome.console, converting("PIC.bmp", "PIC.pcx"));
    EXPECT_EQ(outcome.exitCode, 0);

    MemoryPlatform memory;
    memory.files["PIC.bmp"] = samplePicture();
    ASSERT_EQ(runWith(memory, {"PIC"}).exitCode, 0);
    Bytes written = readBytes(dir / "PIC.pcx");
    EXPECT_EQ(written.size(), memory.files["PIC.pcx"].size());
    EXPECT_EQ(written, memory.files["PIC.pcx"]);

    // An existing, longer picture is replaced whole, not written into.
    // Made at its full size and the header copied in: growing the header's
    // vector makes g++ 12 at -O3 warn falsely (-Warray-bounds).
    const Bytes header = expectedPcxHeader(640, 480);
    Bytes earlier(100000, 0xAB);
    std::copy(header.begin(), header.end(), earlier.begin());
    writeBytes(dir / "PIC.pcx", earlier);
    EXPECT_EQ(runBinary(dir, {"PIC"}).exitCode, 0);
    EXPECT_EQ(readBytes(dir / "PIC.pcx"), memory.files["PIC.pcx"]);
}

TEST_F(HostPlatformRun, InputFoundWhateverTheCaseOfItsName)
{
    fs::create_directory(dir / "sub");
    writeBytes(dir / "PHOTO.BMP", samplePicture());
    writeBytes(dir / "sub" / "Beach.Bmp", samplePicture());

    BinaryRun photo = runBinary(dir, {"photo.bmp"});
    EXPECT_EQ(photo.console, converting("photo.bmp", "photo.pcx"));
    EXPECT_EQ(photo.exitCode, 0);
    EXPECT_TRUE(fs::exists(dir / "photo.pcx"));

    BinaryRun beach = runBinary(dir, {"sub/beach"});
    EXPECT_EQ(beach.console, converting("sub/beach.bmp", "sub/beach.pcx"));
    EXPECT_EQ(beach.exitCode, 0);
}

TEST_F(HostPlatformRun, TwoCandidatesOfOtherCaseAreNotGuessed)
{
    writeBytes(dir / "a.BMP", samplePicture());
    writeBytes(dir / "A.bmp", samplePicture());
    BinaryRun outcome = runBinary(dir, {"a.bmp"});
    EXPECT_EQ(outcome.console, refusal("Can't open a.bmp"));
    EXPECT_EQ(outcome.exitCode, 2);

    // The exact name is taken before any other.
    EXPECT_EQ(runBinary(dir, {"A.bmp"}).exitCode, 0);
}

TEST_F(HostPlatformRun, DirectoryIsNoInput)
{
    fs::create_directory(dir / "dir.bmp");
    fs::create_directory(dir / "OTHER.BMP");
    BinaryRun exact = runBinary(dir, {"dir.bmp"});
    EXPECT_EQ(exact.console, refusal("Can't open dir.bmp"));
    EXPECT_EQ(exact.exitCode, 2);
    BinaryRun otherCase = runBinary(dir, {"other"});
    EXPECT_EQ(otherCase.console, refusal("Can't open other.bmp"));
    EXPECT_EQ(otherCase.exitCode, 2);
    BinaryRun missing = runBinary(dir, {"nothing"});
    EXPECT_EQ(missing.console, refusal("Can't open nothing.bmp"));
    EXPECT_EQ(missing.exitCode, 2);
}

TEST_F(HostPlatformRun, OutputInAMissingDirectory)
{
    writeBytes(dir / "PIC.bmp", samplePicture());
    BinaryRun outcome = runBinary(dir, {"PIC", "nodir/out"});
    EXPECT_EQ(outcome.console,
              converting("PIC.bmp", "nodir/out.pcx") + "\r\n" + errorLine("Can't write nodir/out.pcx"));
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_FALSE(fs::exists(dir / "nodir"));
}

TEST_F(HostPlatformRun, JapaneseUsageFollowsTheLocaleCharacterSet)
{
    MemoryPlatform legacy;
    const std::string cp932 = runWith(legacy, {}).console;
    MemoryPlatform modern;
    modern.utf8Console = true;
    const std::string utf8 = runWith(modern, {}).console;
    ASSERT_NE(cp932, utf8);

    BinaryRun plain = runBinary(dir, withLocale({}, "C"));
    EXPECT_EQ(plain.console, cp932);
    EXPECT_EQ(plain.exitCode, 1);
    BinaryRun none = runBinary(dir, withLocale({}, ""));
    EXPECT_EQ(none.console, cp932);

    locale_t probe = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (probe == static_cast<locale_t>(0))
        GTEST_SKIP() << "no C.UTF-8 locale on this machine";
    ::freelocale(probe);
    BinaryRun unicode = runBinary(dir, withLocale({}, "C.UTF-8"));
    EXPECT_EQ(unicode.console, utf8);
    EXPECT_EQ(unicode.exitCode, 1);

    BinaryRun english = runBinary(dir, withLocale({"-e"}, "C.UTF-8"));
    EXPECT_EQ(english.exitCode, 0);
    EXPECT_EQ(english.console.rfind(bannerLine() + "usage:\r\n", 0), 0u) << english.console;
}

} // namespace dithra::test
