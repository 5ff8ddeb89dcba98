// The real program in a scratch directory: what the host platform adds to
// the in-process runs (files on disk, the case of names, directories,
// standard output, the exit status, the console's character set).
#include "support/memory_platform.h"
#include "support/fixtures.h"
#include "support/pcx_expect.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

namespace fs = std::filesystem;
using Params = std::vector<std::string>;

// The byte the program sends before " error:", the same one that "\a" stands for.
const std::string BELL_TEXT = "\x07";

// An exit code of -1 means that no exit status was obtained: the program could not be started or
// was ended by a signal. It can't be confused with a status the program returns, since those lie
// between 0 and 255.
struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs the program in directory with only LC_ALL set (empty: none).
Outcome runBinary(const fs::path& directory, const Params& params, const std::string& lcAll = "C")
{
    // The child's standard output is led into a pipe, which the parent reads to its end before it
    // collects the exit status. Standard error is not redirected, so messages there appear among
    // the test's own output.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        // The names in params are relative to the scratch directory, so the child moves there
        // before it starts the program. A relative DITHRA_BINARY would be looked for there too. A
        // failure ends with _exit, which leaves alone the exit handlers and unwritten buffers that
        // the child has inherited from the test program.
        if (::chdir(directory.c_str()) != 0)
            ::_exit(120);
        std::vector<std::string> args = {DITHRA_BINARY};
        args.insert(args.end(), params.begin(), params.end());
        // Holds pointers into the strings of args, which therefore must not change from here on.
        // The null pointer added last marks the end of the list for execve.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string locale = "LC_ALL=" + lcAll;
        std::vector<char*> envp;
        // The list replaces the environment of the test program, so no LANG or other locale
        // setting of the machine gets through. With an empty lcAll the program starts with no
        // environment at all.
        if (!lcAll.empty())
            envp.push_back(locale.data());
        envp.push_back(nullptr);
        ::execve(DITHRA_BINARY, argv.data(), envp.data());
        ::_exit(121);
    }
    ::close(pipeEnds[1]);
    Outcome outcome;
    char buffer[4096];
    ssize_t n = 0;
    // A read returns 0 when no write end is open any more, which is why the parent has closed its
    // own above. The output is read before the wait because a child with more text than the pipe
    // holds would stop in its write and never exit.
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        outcome.output.append(buffer, static_cast<size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Opening the stream this way empties a file that is already there, so the file ends up with
// exactly these bytes.
void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives empty bytes. A missing output therefore shows as a difference
// from the expected picture.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value runs past a byte near the right edge and wraps: at x 63, y 47 it is 252 + 47 = 299,
// stored as 43.
Bytes picture()
{
    return makeGrayBmp(64, 48, [](int x, int y) { return static_cast<uint8_t>(x * 4 + y); });
}

// What the single form prints for picture() at the default settings, up to the end of the coding
// line. The number of dots belongs to that picture and those settings; a test with another one
// can't rely on it.
std::string conversionConsole(const std::string& input, const std::string& output)
{
    return bannerLine() + " Convert: " + input + " -> " + output + "\r\n Mapping ...\r\n Dithering " +
           std::string(13, '.') + "\r\n Coding " + std::string(13, '.') + "\r\n";
}

// Gives every test an empty directory of its own, so tests neither see each other's files nor
// depend on the order they run in.
class Binary : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "dithra-test-XXXXXX").string();
        // mkdtemp writes the name it has chosen over the X's in the string's own buffer, so
        // pattern holds the real directory afterwards. If this fails, dir stays empty and the
        // test's body is not run.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // With an error code to fill, remove_all does not throw, and a directory that can't be
        // removed does not fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

} // namespace

TEST_F(Binary, ConvertsLikeTheInProcessRun)
{
    writeFile(dir / "PIC.bmp", picture());
    Outcome outcome = runBinary(dir, {"PIC"});
    EXPECT_EQ(outcome.output, conversionConsole("PIC.bmp", "PIC.pcx"));
    EXPECT_EQ(outcome.exitCode, 0);

    // The same picture goes through the in-memory platform, whose result is the reference for the
    // file on disk.
    MemoryPlatform memory;
    memory.files["PIC.bmp"] = picture();
    ASSERT_EQ(runWith(memory, {"PIC"}).exitCode, 0);
    Bytes written = readFile(dir / "PIC.pcx");
    EXPECT_EQ(written.size(), memory.files["PIC.pcx"].size());
    EXPECT_EQ(written, memory.files["PIC.pcx"]);

    // An existing, longer picture is replaced whole, not written into.
    // Made at its full size and the header copied in: growing the header's
    // vector makes g++ 12 at -O3 warn falsely (-Warray-bounds).
    const Bytes header = expectedPcxHeader(640, 480);
    // Longer than the new picture and filled with a byte value that is easy to spot. If the
    // program wrote into the old file without shortening it, the rest of these bytes would follow
    // the picture and the comparison below would fail.
    Bytes earlier(100000, 0xAB);
    std::copy(header.begin(), header.end(), earlier.begin());
    writeFile(dir / "PIC.pcx", earlier);
    EXPECT_EQ(runBinary(dir, {"PIC"}).exitCode, 0);
    EXPECT_EQ(readFile(dir / "PIC.pcx"), memory.files["PIC.pcx"]);
}

TEST_F(Binary, InputFoundWhateverTheCaseOfItsName)
{
    // These names need a file system that tells upper from lower case; there "photo.bmp" and
    // "PHOTO.BMP" are two names, and the program itself has to find the one from the other.
    fs::create_directory(dir / "sub");
    writeFile(dir / "PHOTO.BMP", picture());
    writeFile(dir / "sub" / "Beach.Bmp", picture());

    Outcome photo = runBinary(dir, {"photo.bmp"});
    EXPECT_EQ(photo.output, conversionConsole("photo.bmp", "photo.pcx"));
    EXPECT_EQ(photo.exitCode, 0);
    // The output and the console follow the name as it was typed, not as it stands on the disk.
    EXPECT_TRUE(fs::exists(dir / "photo.pcx"));

    // The extension is added before the search, so "sub/beach" becomes "sub/beach.bmp" and that
    // finds Beach.Bmp.
    Outcome beach = runBinary(dir, {"sub/beach"});
    EXPECT_EQ(beach.output, conversionConsole("sub/beach.bmp", "sub/beach.pcx"));
    EXPECT_EQ(beach.exitCode, 0);
}

TEST_F(Binary, TwoCandidatesOfOtherCaseAreNotGuessed)
{
    // Both files match a.bmp when case is ignored and neither matches exactly, so taking one would
    // be a guess. On a file system that ignores case the two writes would go to a single file and
    // the test would have nothing to show.
    writeFile(dir / "a.BMP", picture());
    writeFile(dir / "A.bmp", picture());
    Outcome outcome = runBinary(dir, {"a.bmp"});
    EXPECT_EQ(outcome.output, bannerLine() + BELL_TEXT + " error: Can't open a.bmp\r\n");
    EXPECT_EQ(outcome.exitCode, 2);

    // The exact name is taken before any other.
    EXPECT_EQ(runBinary(dir, {"A.bmp"}).exitCode, 0);
}

TEST_F(Binary, DirectoryIsNoInput)
{
    // One directory has exactly the name asked for, the other matches only when case is ignored.
    // Both must end like a name that does not exist, with the same message and exit code.
    fs::create_directory(dir / "dir.bmp");
    fs::create_directory(dir / "OTHER.BMP");
    Outcome exact = runBinary(dir, {"dir.bmp"});
    EXPECT_EQ(exact.output, bannerLine() + BELL_TEXT + " error: Can't open dir.bmp\r\n");
    EXPECT_EQ(exact.exitCode, 2);
    Outcome otherCase = runBinary(dir, {"other"});
    EXPECT_EQ(otherCase.output, bannerLine() + BELL_TEXT + " error: Can't open other.bmp\r\n");
    EXPECT_EQ(otherCase.exitCode, 2);
    Outcome missing = runBinary(dir, {"nothing"});
    EXPECT_EQ(missing.output, bannerLine() + BELL_TEXT + " error: Can't open nothing.bmp\r\n");
    EXPECT_EQ(missing.exitCode, 2);
}

TEST_F(Binary, OutputInAMissingDirectory)
{
    writeFile(dir / "PIC.bmp", picture());
    Outcome outcome = runBinary(dir, {"PIC", "nodir/out"});
    // The error comes after the complete conversion text, so the missing directory is noticed when
    // the output is written, not when the names are read. The extra line end finishes the line of
    // dots before the bell.
    EXPECT_EQ(outcome.output,
              conversionConsole("PIC.bmp", "nodir/out.pcx") + "\r\n" + BELL_TEXT + " error: Can't write nodir/out.pcx\r\n");
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_FALSE(fs::exists(dir / "nodir"));
}

TEST_F(Binary, JapaneseUsageFollowsTheLocaleCharacterSet)
{
    // The expected texts come from two in-process runs that differ in the console's character set
    // alone. Should they be equal, the comparisons below would pass whatever the program chose,
    // hence the ASSERT.
    MemoryPlatform legacy;
    const std::string cp932 = runWith(legacy, {}).console;
    MemoryPlatform modern;
    modern.utf8Console = true;
    const std::string utf8 = runWith(modern, {}).console;
    ASSERT_NE(cp932, utf8);

    Outcome plain = runBinary(dir, {}, "C");
    EXPECT_EQ(plain.output, cp932);
    EXPECT_EQ(plain.exitCode, 1);
    // No locale in the environment means the C locale, so the text is the same as with LC_ALL=C.
    Outcome none = runBinary(dir, {}, "");
    EXPECT_EQ(none.output, cp932);

    // Asks the C library whether the locale exists. Where it doesn't, LC_ALL would have no effect
    // and the program could not be expected to write UTF-8. The checks above have already been
    // made when the rest is skipped.
    locale_t probe = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (probe == static_cast<locale_t>(0))
        GTEST_SKIP() << "no C.UTF-8 locale on this machine";
    ::freelocale(probe);
    Outcome unicode = runBinary(dir, {}, "C.UTF-8");
    EXPECT_EQ(unicode.output, utf8);
    EXPECT_EQ(unicode.exitCode, 1);

    Outcome english = runBinary(dir, {"-e"}, "C.UTF-8");
    EXPECT_EQ(english.exitCode, 0);
    // Searching backwards from position 0 can match nowhere but at the start, so this checks how
    // the output begins without fixing the rest of the usage text.
    EXPECT_EQ(english.output.rfind(bannerLine() + "usage:\r\n", 0), 0u) << english.output;
}

} // namespace dithra::test
