#include "host/partner_wait.h"

#include "host/retry_interrupted.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace dithra {

namespace {

// The waiting open() is interrupted by a timer tick, looks at the clock and
// waits again. The tick repeats because one that comes just before open()
// begins to wait interrupts nothing.
constexpr long TICK_MICROSECONDS = 20000;

void interruptWait(int) {}

bool isFifo(const std::string& name)
{
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

int openWaitingForPartner(const std::string& name, int flags)
{
    if (!isFifo(name))
        return retryInterrupted([&] { return ::open(name.c_str(), flags); });

    struct sigaction tick {};
    struct sigaction previousAction {};
    tick.sa_handler = interruptWait;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;  // no SA_RESTART: open() returns with EINTR
    ::sigaction(SIGALRM, &tick, &previousAction);
    sigset_t alarmOnly;
    sigset_t previousMask;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    ::sigprocmask(SIG_UNBLOCK, &alarmOnly, &previousMask);
    itimerval timer {};
    itimerval previousTimer {};
    timer.it_value.tv_usec = TICK_MICROSECONDS;
    timer.it_interval.tv_usec = TICK_MICROSECONDS;
    ::setitimer(ITIMER_REAL, &timer, &previousTimer);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(PARTNER_WAIT_MS);
    int fd = -1;
    for (;;) {
        fd = ::open(name.c_str(), flags);
        if (fd >= 0 || errno != EINTR || Clock::now() >= deadline)
            break;
    }
    int savedErrno = errno;

    ::setitimer(ITIMER_REAL, &previousTimer, nullptr);
    ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGALRM, &previousAction, nullptr);
    errno = savedErrno;
    return fd;
}

} // namespace dithra
