#include "host/partner_wait.h"

#include "host/retry_interrupted.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace dithra {

namespace {

using Clock = std::chrono::steady_clock;

// How often a writer looks for a reader. A reader waiting in its own
// open() is found at the first look after it came.
constexpr auto WRITER_LOOK_INTERVAL = std::chrono::milliseconds(5);

bool isFifo(const std::string& name)
{
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool forWriting(int flags)
{
    return (flags & O_ACCMODE) == O_WRONLY;
}

// A writer: open() without waiting fails with ENXIO as long as no reader
// is there, so it is tried until one is or the time is up, and the file
// then made a blocking one as the caller asked.
int openWriterEnd(const std::string& name, int flags, Clock::time_point deadline)
{
    for (;;) {
        int fd = retryInterrupted([&] { return ::open(name.c_str(), flags | O_NONBLOCK); });
        if (fd >= 0) {
            if ((flags & O_NONBLOCK) == 0)
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO)
            return -1;
        if (Clock::now() >= deadline) {
            errno = EINTR;
            return -1;
        }
        std::this_thread::sleep_for(WRITER_LOOK_INTERVAL);
    }
}

// What the thread that waits in open() and the caller share; the last of
// the two to let go of it frees it.
struct ReaderWait {
    std::mutex lock;
    std::condition_variable opened;
    bool done = false;
    bool abandoned = false;
    int fd = -1;
    int error = 0;
};

// A reader: open() without waiting succeeds with no writer there, and no
// poll() tells a writer that has not written yet from none at all. So the
// blocking open() waits in a thread of its own while the caller waits for
// it with a deadline; when the time is up the caller becomes the writer
// for a moment, which ends that open(), and the thread closes what it got.
int openReaderEnd(const std::string& name, int flags, Clock::time_point deadline)
{
    auto wait = std::make_shared<ReaderWait>();
    std::thread opener([wait, name, flags] {
        int fd = retryInterrupted([&] { return ::open(name.c_str(), flags); });
        int error = errno;
        std::lock_guard<std::mutex> guard(wait->lock);
        if (wait->abandoned) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        wait->fd = fd;
        wait->error = error;
        wait->done = true;
        wait->opened.notify_one();
    });
    {
        std::unique_lock<std::mutex> guard(wait->lock);
        if (wait->opened.wait_until(guard, deadline, [&] { return wait->done; })) {
            guard.unlock();
            opener.join();
            errno = wait->error;
            return wait->fd;
        }
        wait->abandoned = true;
    }
    int partner = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (partner >= 0) {
        opener.join();
        ::close(partner);
    } else {
        opener.detach();  // the name leads elsewhere now; the thread ends with its open()
    }
    errno = EINTR;
    return -1;
}

} // namespace

int openWaitingForPartner(const std::string& name, int flags)
{
    if (!isFifo(name))
        return retryInterrupted([&] { return ::open(name.c_str(), flags); });
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(PARTNER_WAIT_MS);
    return forWriting(flags) ? openWriterEnd(name, flags, deadline) : openReaderEnd(name, flags, deadline);
}

} // namespace dithra
