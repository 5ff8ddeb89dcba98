#include "host/host_output.h"

#include "host/partner_wait.h"
#include "host/retry_interrupted.h"
#include "host/signal_guard.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dithra {

namespace {

// The characters that make the temporary file's name one of its own.
constexpr std::string_view NAME_CHARACTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t RANDOM_CHARS = 6;
// Names tried before the folder is taken to refuse new files: with 62^6
// names, one taken is a coincidence, a hundred are a folder that takes
// none.
constexpr int TEMPORARY_ATTEMPTS = 100;
// Links followed before the name is taken to be a loop, as the system's
// own resolution gives up.
constexpr int MAX_LINKS = 40;

// Names under these folders stand for streams and devices (/dev/stdout,
// /dev/fd/1, /proc/self/fd/1), even where they lead to a regular file: the
// shell's redirection, not the name, decides what they reach.
constexpr std::array<std::string_view, 2> DEVICE_FOLDERS = {"/dev/", "/proc/"};

#ifdef O_PATH
constexpr int FOLDER_OPEN_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no read permission
#else
constexpr int FOLDER_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The temporary file a signal must remove before the process ends. Like
// the terminal's restore record, this is process-wide because a signal
// handler receives nothing through which the run's state could reach it;
// it holds only the folder and the name and is set and cleared by the one
// output being written.
struct TemporaryRemoval {
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
TemporaryRemoval temporaryRemoval;

// The output's cleanup of the signal guard. Async-signal-safe: unlinkat
// only.
void removeTemporary()
{
    ::unlinkat(temporaryRemoval.folder, temporaryRemoval.name, 0);
}

bool inDeviceFolder(const std::string& name)
{
    for (std::string_view folder : DEVICE_FOLDERS)
        if (name.rfind(folder, 0) == 0)
            return true;
    return false;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

std::string finalNameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a link leads to, through as many links as there are, so that
// the link stays a link and its file gets the picture; also where that
// file does not exist yet: a dangling link's file is created where the
// link points. The name itself when it is no link; empty on a loop.
std::string followLinks(const std::string& name)
{
    std::string current = name;
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(PATH_MAX, '\0');
        ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size())
            return {};
        target.resize(static_cast<size_t>(length));
        // A relative link is relative to the folder the link is in.
        current = target.front() == '/' ? target : folderOf(current) + target;
    }
    return {};
}

mode_t newFileMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// A target the user may not write, or one without any write bit, which
// even the superuser is not to replace: refused, as a read-only file is on
// DOS and Windows.
bool isReadOnly(const std::string& name, const struct stat& info)
{
    return (info.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0;
}

// The part of the target's name the temporary name keeps: as much as
// leaves room for the dot, the mark and the random characters within the
// longest name the folder's file system takes, cut before a UTF-8
// character that it would split.
std::string temporaryBase(int folder, const std::string& base)
{
    long longest = ::fpathconf(folder, _PC_NAME_MAX);
    if (longest <= 0 || longest > NAME_MAX)
        longest = NAME_MAX;
    size_t extra = 1 + std::strlen(TEMPORARY_MARK) + RANDOM_CHARS;
    size_t room = static_cast<size_t>(longest) > extra ? static_cast<size_t>(longest) - extra : 0;
    if (base.size() <= room)
        return base;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
        --cut;
    return base.substr(0, cut);
}

void pickRandomCharacters(char* out)
{
    std::array<unsigned char, RANDOM_CHARS> noise{};
    if (::getrandom(noise.data(), noise.size(), GRND_NONBLOCK) != static_cast<ssize_t>(noise.size())) {
        // No entropy yet (early boot): the clock and the process, and the
        // retries on a name that is taken, do as well for a name.
        auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        ticks ^= static_cast<unsigned long long>(::getpid()) << 32;
        for (unsigned char& byte : noise) {
            ticks = ticks * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<unsigned char>(ticks >> 56);
        }
    }
    for (size_t i = 0; i < RANDOM_CHARS; ++i)
        out[i] = NAME_CHARACTERS[noise[i] % NAME_CHARACTERS.size()];
}

// A new temporary file in folder, readable and writable by its owner
// alone until the picture is complete; its name in name. -1 when none can
// be made.
int createTemporary(int folder, const std::string& base, std::string& name)
{
    // Appended piece by piece: g++ 12 at -O3 sees an impossible length in
    // the operator+ chain (a false -Wstringop-overflow).
    std::string pattern(1, '.');
    pattern += temporaryBase(folder, base);
    pattern += TEMPORARY_MARK;
    pattern.append(RANDOM_CHARS, 'X');
    char* randomPart = pattern.data() + pattern.size() - RANDOM_CHARS;
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
        pickRandomCharacters(randomPart);
        int fd = retryInterrupted(
            [&] { return ::openat(folder, pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
        if (fd >= 0) {
            name = pattern;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void releaseTemporary(HostOutput& output)
{
    disarmSignalCleanup(SignalCleanup::TEMPORARY_FILE);
    if (output.folder >= 0)
        ::close(output.folder);
    output.folder = -1;
}

// A stream or a device; a FIFO without a reader is refused once the wait
// for one is over.
bool openDirectOutput(const std::string& name, HostOutput& output)
{
    output.direct = true;
    output.destination = name;
    output.fd = openWaitingForPartner(name, O_WRONLY | O_TRUNC | O_CLOEXEC);
    return output.fd >= 0;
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
    if (exists && (!S_ISREG(info.st_mode) || inDeviceFolder(name)))
        return !rewritesHeader && openDirectOutput(name, output);
    if (exists && isReadOnly(name, info))
        return false;

    std::string path = followLinks(name);
    if (path.empty())
        return false;
    output.destination = finalNameOf(path);
    std::string folderPath = folderOf(path);
    output.folder = retryInterrupted(
        [&] { return ::open(folderPath.empty() ? "." : folderPath.c_str(), FOLDER_OPEN_FLAGS); });
    if (output.folder < 0)
        return false;
    output.mode = exists ? static_cast<mode_t>(info.st_mode & 0777) : newFileMode();

    // No signal between the file's creation and its guard: it would be left.
    sigset_t saved = blockTerminatingSignals();
    output.fd = createTemporary(output.folder, output.destination, output.temporary);
    if (output.fd >= 0) {
        temporaryRemoval.folder = output.folder;
        std::memcpy(temporaryRemoval.name, output.temporary.c_str(), output.temporary.size() + 1);
        armSignalCleanup(SignalCleanup::TEMPORARY_FILE, removeTemporary);
    }
    restoreSignalMask(saved);
    if (output.fd < 0) {
        ::close(output.folder);
        output.folder = -1;
        return false;
    }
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
    written = written && ::renameat(output.folder, output.temporary.c_str(), output.folder,
                                    output.destination.c_str()) == 0;
    if (!written)
        ::unlinkat(output.folder, output.temporary.c_str(), 0);
    releaseTemporary(output);
    return written;
}

void discardHostOutput(HostOutput& output)
{
    if (output.fd < 0)
        return;
    ::close(output.fd);
    output.fd = -1;
    if (!output.direct) {
        ::unlinkat(output.folder, output.temporary.c_str(), 0);
        releaseTemporary(output);
    }
}

} // namespace dithra
