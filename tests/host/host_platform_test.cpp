// The POSIX host platform. The memory it reports: what the kernel says is
// available (not merely its free pages), and no more than the limits on the
// address space and on the data leave; each limit is set in a child
// process, which reports the answer through a pipe. And, through the real
// program in a scratch folder, what it adds to the in-process runs: files
// on disk, the case of names, folders, standard output, the exit status,
// the console's character set.
#include "host/host_platform.h"
#include "support/fixtures.h"
#include "support/memory_platform.h"
#include "support/pcx_expect.h"
#include "support/real_binary.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace dithra::test {

namespace {

constexpr uint64_t MEBIBYTE = 1024 * 1024;

// A field of /proc/meminfo in bytes, read apart from the host's own code;
// 0 when the system has no such field.
uint64_t memInfoField(const char* name)
{
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr)
        return 0;
    char line[256];
    uint64_t bytes = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kibibytes = 0;
        if (std::strncmp(line, name, std::strlen(name)) == 0 &&
            std::sscanf(line + std::strlen(name), ": %llu kB", &kibibytes) == 1)
            bytes = kibibytes * 1024;
    }
    std::fclose(file);
    return bytes;
}

// The process's size in the field given (0: the address space, 5: the
// data) of /proc/self/statm, in bytes.
uint64_t processSize(int field)
{
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    unsigned long long pages[7] = {};
    if (file == nullptr || std::fscanf(file, "%llu %llu %llu %llu %llu %llu %llu", &pages[0], &pages[1], &pages[2],
                                       &pages[3], &pages[4], &pages[5], &pages[6]) != 7) {
        if (file != nullptr)
            std::fclose(file);
        return 0;
    }
    std::fclose(file);
    return pages[field] * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// freeMemory() in a child whose limit on the resource stands headroom
// above its present use of it.
uint64_t freeMemoryUnderLimit(int resource, int statmField, uint64_t headroom)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return 0;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        HostPlatform host;
        const rlim_t limit = static_cast<rlim_t>(processSize(statmField) + headroom);
        struct rlimit bound {limit, limit};
        uint64_t answer = 0;
        if (::setrlimit(resource, &bound) == 0)
            answer = host.freeMemory();
        const ssize_t written = ::write(channel[1], &answer, sizeof answer);
        ::_exit(written == sizeof answer ? 0 : 1);
    }
    ::close(channel[1]);
    uint64_t answer = 0;
    const ssize_t got = child > 0 ? ::read(channel[0], &answer, sizeof answer) : 0;
    ::close(channel[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return got == sizeof answer ? answer : 0;
}

TEST(HostMemory, IsWhatTheSystemHasAvailable)
{
    const uint64_t available = memInfoField("MemAvailable");
    if (available == 0)
        GTEST_SKIP() << "no MemAvailable in /proc/meminfo";
    HostPlatform host;
    const uint64_t reported = host.freeMemory();
    // The two readings are moments apart on a machine that keeps working.
    EXPECT_GT(reported, available - available / 10);
    EXPECT_LT(reported, available + available / 10);
}

TEST(HostMemory, StaysWithinTheLimitsOfTheProcess)
{
    const struct {
        const char* what;
        int resource;
        int statmField;
    } limits[] = {{"address space", RLIMIT_AS, 0}, {"data", RLIMIT_DATA, 5}};
    const uint64_t available = memInfoField("MemAvailable");
    for (const auto& limit : limits) {
        for (uint64_t headroom : {24 * MEBIBYTE, 160 * MEBIBYTE}) {
            if (available != 0 && available < 2 * headroom)
                continue;  // the machine, not the limit, would decide
            const uint64_t reported = freeMemoryUnderLimit(limit.resource, limit.statmField, headroom);
            EXPECT_LE(reported, headroom) << limit.what;
            // A little of the headroom may go to the child's own use before
            // it asks.
            EXPECT_GE(reported, headroom - 4 * MEBIBYTE) << limit.what;
        }
    }
}

} // namespace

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

#endif
