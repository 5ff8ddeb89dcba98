// The memory the POSIX host reports: what the kernel says is available
// (not merely its free pages), and no more than the limits on the address
// space and on the data leave. Each limit is set in a child process, which
// reports the answer through a pipe.
#include "host/host_platform.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace dithra::test

#endif
