#include "host/host_output.h"

#include "host/retry_interrupted.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dithra {

namespace {

// The signals that end a run from outside (Ctrl-C, kill, a closed
// terminal) and so must take the temporary file along.
constexpr std::array<int, 3> REMOVING_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// The part of the target's name kept in the temporary file's name: with the
// dot and the mark it stays below the 255 bytes a file name may have.
constexpr size_t TEMPORARY_BASE_CHARS = 200;

// Names under these folders stand for streams and devices (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1), even where they lead to a regular file: the
// shell's redirection, not the name, decides what they reach.
constexpr std::array<std::string_view, 2> DEVICE_FOLDERS = {"/dev/", "/proc/"};

// The temporary file a signal must remove before the process ends. Like the
// terminal's restore record, this is process-wide because a signal handler
// receives nothing through which the run's state could reach it; it holds
// only the path and is set and cleared by the one output being written.
struct TemporaryRemoval {
    volatile sig_atomic_t active = 0;
    char path[PATH_MAX + 1] = {};
    std::array<struct sigaction, REMOVING_SIGNALS.size()> previous{};
    std::array<bool, REMOVING_SIGNALS.size()> installed{};
};
TemporaryRemoval temporaryRemoval;

// Async-signal-safe: unlink, sigaction and raise only.
void removeAndReraise(int signalNumber)
{
    int savedErrno = errno;
    if (temporaryRemoval.active)
        ::unlink(temporaryRemoval.path);
    temporaryRemoval.active = 0;
    for (size_t i = 0; i < REMOVING_SIGNALS.size(); ++i)
        if (REMOVING_SIGNALS[i] == signalNumber && temporaryRemoval.installed[i])
            ::sigaction(signalNumber, &temporaryRemoval.previous[i], nullptr);
    ::raise(signalNumber);  // blocked until this handler returns
    errno = savedErrno;
}

void guardTemporary(const std::string& path)
{
    if (path.size() >= sizeof temporaryRemoval.path)
        return;
    std::memcpy(temporaryRemoval.path, path.c_str(), path.size() + 1);
    temporaryRemoval.active = 1;
    struct sigaction action {};
    action.sa_handler = removeAndReraise;
    sigfillset(&action.sa_mask);
    for (size_t i = 0; i < REMOVING_SIGNALS.size(); ++i) {
        struct sigaction& previous = temporaryRemoval.previous[i];
        temporaryRemoval.installed[i] = false;
        if (::sigaction(REMOVING_SIGNALS[i], nullptr, &previous) != 0)
            continue;
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (previous.sa_handler == SIG_IGN)
            continue;
        temporaryRemoval.installed[i] = ::sigaction(REMOVING_SIGNALS[i], &action, nullptr) == 0;
    }
}

void releaseTemporary()
{
    temporaryRemoval.active = 0;
    for (size_t i = 0; i < REMOVING_SIGNALS.size(); ++i) {
        if (temporaryRemoval.installed[i])
            ::sigaction(REMOVING_SIGNALS[i], &temporaryRemoval.previous[i], nullptr);
        temporaryRemoval.installed[i] = false;
    }
}

bool inDeviceFolder(const std::string& name)
{
    for (std::string_view folder : DEVICE_FOLDERS)
        if (name.rfind(folder, 0) == 0)
            return true;
    return false;
}

// The file a link leads to, so that the link stays a link and its target
// gets the picture; the name itself when it is no link or leads nowhere.
std::string resolveLinks(const std::string& name)
{
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return name;
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr)
        return name;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

mode_t newFileMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

FileIdentity identifyHostFile(int fd)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return {};
    return {true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

OutputTarget examineHostOutput(const std::string& name)
{
    struct stat info {};
    OutputTarget target;
    if (::stat(name.c_str(), &info) != 0)
        return target;
    target.identity = {true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    if (S_ISDIR(info.st_mode)) {
        target.kind = TargetKind::FOLDER;
        return target;
    }
    if (!S_ISREG(info.st_mode) || inDeviceFolder(name)) {
        target.kind = TargetKind::OTHER;
        return target;
    }
    target.kind = TargetKind::REGULAR;
    target.empty = info.st_size == 0;
    if (target.empty)
        return target;
    int fd = retryInterrupted([&] { return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0)
        return target;
    while (target.headBytes < target.head.size()) {
        ssize_t n = retryInterrupted([&] {
            return ::read(fd, target.head.data() + target.headBytes, target.head.size() - target.headBytes);
        });
        if (n <= 0)
            break;
        target.headBytes += static_cast<size_t>(n);
    }
    ::close(fd);
    return target;
}

bool openHostOutput(const std::string& name, bool rewritesHeader, HostOutput& output)
{
    output = HostOutput{};
    struct stat info {};
    bool exists = ::stat(name.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode))
        return false;
    if (exists && (!S_ISREG(info.st_mode) || inDeviceFolder(name))) {
        if (rewritesHeader)
            return false;
        output.direct = true;
        output.destination = name;
        output.fd = retryInterrupted([&] { return ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC); });
        return output.fd >= 0;
    }

    output.destination = resolveLinks(name);
    size_t slash = output.destination.rfind('/');
    std::string folder = slash == std::string::npos ? "" : output.destination.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? output.destination : output.destination.substr(slash + 1);
    std::string pattern = folder + "." + base.substr(0, TEMPORARY_BASE_CHARS) + TEMPORARY_MARK + "XXXXXX";
    output.mode = exists ? static_cast<mode_t>(info.st_mode & 0777) : newFileMode();

    // No signal between the file's creation and its guard: it would be left.
    sigset_t removing;
    sigset_t saved;
    sigemptyset(&removing);
    for (int signalNumber : REMOVING_SIGNALS)
        sigaddset(&removing, signalNumber);
    ::sigprocmask(SIG_BLOCK, &removing, &saved);
    output.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (output.fd >= 0) {
        output.temporary = pattern;
        guardTemporary(output.temporary);
    }
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (output.fd < 0)
        return false;
    if (exists && ::fchown(output.fd, info.st_uid, info.st_gid) != 0) {
        // Only the owner's own files can be given away to it again; the
        // picture then belongs to whoever converted it.
    }
    return true;
}

bool commitHostOutput(HostOutput& output)
{
    if (output.fd < 0)
        return false;
    int fd = output.fd;
    output.fd = -1;
    if (output.direct)
        return ::close(fd) == 0;
    bool written = ::fchmod(fd, output.mode) == 0;
    written = ::close(fd) == 0 && written;
    written = written && ::rename(output.temporary.c_str(), output.destination.c_str()) == 0;
    if (!written)
        ::unlink(output.temporary.c_str());
    releaseTemporary();
    return written;
}

void discardHostOutput(HostOutput& output)
{
    if (output.fd < 0)
        return;
    ::close(output.fd);
    output.fd = -1;
    if (!output.direct) {
        ::unlink(output.temporary.c_str());
        releaseTemporary();
    }
}

} // namespace dithra
