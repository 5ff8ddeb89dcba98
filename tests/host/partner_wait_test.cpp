// FIFOs opened with a bounded wait for their other end: refused in about a
// second without one, opened when one comes, and the timer and SIGALRM
// left as they were found. Other files open as open() opens them.
#include "host/partner_wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace dithra {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Folder {
    fs::path path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "dithra-fifo-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

volatile sig_atomic_t alarms = 0;
void countAlarm(int)
{
    alarms = alarms + 1;
}

} // namespace

TEST(PartnerWait, FifoWithoutAPartnerIsRefusedAfterTheWait)
{
    Folder folder;
    std::string fifo = (folder.path / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int flags : {O_RDONLY, O_WRONLY}) {
        Clock::time_point start = Clock::now();
        int fd = openWaitingForPartner(fifo, flags | O_CLOEXEC);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_EQ(fd, -1) << flags;
        EXPECT_EQ(errno, EINTR) << flags;
        EXPECT_GE(took, PARTNER_WAIT_MS) << flags;
        EXPECT_LT(took, 5 * PARTNER_WAIT_MS) << flags;  // a hang guard, not a speed figure
    }
}

TEST(PartnerWait, PartnerThatComesWithinTheWaitIsMet)
{
    Folder folder;
    std::string fifo = (folder.path / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (bool reading : {true, false}) {
        std::thread partner([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(PARTNER_WAIT_MS / 3));
            if (reading) {
                std::ofstream(fifo) << "ok";
            } else {
                std::string got;
                std::ifstream(fifo) >> got;
                EXPECT_EQ(got, "ok");
            }
        });
        int fd = openWaitingForPartner(fifo, (reading ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        ASSERT_GE(fd, 0) << reading;
        char text[3] = {};
        if (reading) {
            EXPECT_EQ(::read(fd, text, 2), 2);
        } else {
            EXPECT_EQ(::write(fd, "ok", 2), 2);
        }
        ::close(fd);
        partner.join();
        if (reading) {
            EXPECT_STREQ(text, "ok");
        }
    }
}

// The wait borrows SIGALRM and the real-time timer: a handler and a timer
// of the program's own are there again afterwards.
TEST(PartnerWait, TimerAndAlarmHandlerArePutBack)
{
    Folder folder;
    std::string fifo = (folder.path / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct sigaction own {};
    struct sigaction saved {};
    own.sa_handler = countAlarm;
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(::sigaction(SIGALRM, &own, &saved), 0);
    itimerval later{};
    later.it_value.tv_sec = 30;
    ASSERT_EQ(::setitimer(ITIMER_REAL, &later, nullptr), 0);
    alarms = 0;

    EXPECT_EQ(openWaitingForPartner(fifo, O_RDONLY | O_CLOEXEC), -1);

    struct sigaction after {};
    ::sigaction(SIGALRM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, countAlarm);
    EXPECT_EQ(alarms, 0);  // the wait's ticks went to its own handler
    itimerval left{};
    ::getitimer(ITIMER_REAL, &left);
    EXPECT_GT(left.it_value.tv_sec, 20);
    EXPECT_EQ(left.it_interval.tv_sec, 0);
    EXPECT_EQ(left.it_interval.tv_usec, 0);

    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &saved, nullptr);
}

TEST(PartnerWait, OtherFilesOpenAtOnce)
{
    Folder folder;
    std::string plain = (folder.path / "plain").string();
    std::ofstream(plain) << "x";
    int fd = openWaitingForPartner(plain, O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(openWaitingForPartner((folder.path / "missing").string(), O_RDONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, ENOENT);
    fd = openWaitingForPartner("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

} // namespace dithra
