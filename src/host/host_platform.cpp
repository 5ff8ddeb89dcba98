/*
 * Serves the platform interface with POSIX descriptors, a terminal and a single output record.
 * Reads work on plain descriptors, while an output runs from openOutput through writeFile to
 * commitOutput or discardOutput. Those two recognise it by its descriptor and clear the record,
 * which closeFile does not, so an output must not be ended with closeFile.
 */
#include "host/host_platform.h"

#include "host/partner_wait.h"
#include "host/retry_interrupted.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dithra {

namespace {

// Only files of bytes: a directory opens on POSIX but cannot be read. A
// FIFO that nothing writes to is refused once the wait for a writer is
// over.
FileHandle openRegular(const std::string& name)
{
    int fd = openWaitingForPartner(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return NO_FILE;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        // Set after the close, which may change errno itself. openRead looks at this value, and
        // anything but ENOENT keeps it from searching for another spelling.
        errno = EISDIR;
        return NO_FILE;
    }
    return fd;
}

} // namespace

std::vector<std::string> hostParameters(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string findCaseInsensitiveMatch(const std::string& path)
{
    size_t slash = path.rfind('/');
    // The slash stays on the folder so that it can serve as the prefix too: "pics/photo.bmp"
    // splits into "pics/" and "photo.bmp", and an entry PHOTO.BMP comes back as "pics/PHOTO.BMP".
    // Without a slash "." is searched but not put before the result.
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string finalName = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string prefix = slash == std::string::npos ? "" : directory;

    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return {};
    std::string match;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // The scan goes on after a hit, because a second one makes the name ambiguous: with A.BMP
        // and a.bmp present, "A.bmp" finds two and gets an empty result.
        if (::strcasecmp(entry->d_name, finalName.c_str()) == 0) {
            match = entry->d_name;
            ++matches;
        }
    }
    ::closedir(dir);
    return matches == 1 ? prefix + match : std::string{};
}

HostPlatform::HostPlatform()
{
    ignoreFileSizeSignal();
}

HostPlatform::~HostPlatform()
{
    // Does nothing after a commit, which has already set the descriptor to -1.
    discardHostOutput(output_);
}

void HostPlatform::writeConsole(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = retryInterrupted([&] { return ::write(STDOUT_FILENO, bytes.data(), bytes.size()); });
        // A console that fails loses the rest of the text without a report.
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

bool HostPlatform::consoleIsUtf8()
{
    // Until this call a program runs in the "C" locale, and nl_langinfo would describe that
    // instead of the user's.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "utf8") == 0);
}

FileHandle HostPlatform::openRead(const std::string& name)
{
    FileHandle fd = openRegular(name);
    if (fd != NO_FILE || errno != ENOENT)
        return fd;
    // Pictures copied from a palmtop arrive as "PHOTO.BMP"; DOS names knew
    // no case.
    std::string match = findCaseInsensitiveMatch(name);
    return match.empty() ? NO_FILE : openRegular(match);
}

ptrdiff_t HostPlatform::readFile(FileHandle file, uint8_t* buffer, size_t count)
{
    return retryInterrupted([&] { return ::read(file, buffer, count); });
}

bool HostPlatform::seekFile(FileHandle file, uint64_t position)
{
    return ::lseek(file, static_cast<off_t>(position), SEEK_SET) >= 0;
}

ptrdiff_t HostPlatform::writeFile(FileHandle file, const uint8_t* bytes, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = retryInterrupted([&] { return ::write(file, bytes + done, count - done); });
        // Bytes already written outrank the error: if 4096 of 8192 went out before the failure,
        // the result is 4096. Callers must therefore compare it with count, not just look for -1.
        if (n < 0)
            return done > 0 ? static_cast<ptrdiff_t>(done) : -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ptrdiff_t>(done);
}

bool HostPlatform::closeFile(FileHandle file)
{
    return ::close(file) == 0;
}

FileIdentity HostPlatform::identifyFile(FileHandle file)
{
    return identifyHostFile(file);
}

int64_t HostPlatform::fileSize(FileHandle file)
{
    struct stat status{};
    // For a pipe or a device st_size does not tell how many bytes will come, so the size is
    // reported as unknown.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<int64_t>(status.st_size);
}

OutputTarget HostPlatform::examineOutput(const std::string& name)
{
    return examineHostOutput(name);
}

FileHandle HostPlatform::openOutput(const std::string& name, bool rewritesHeader)
{
    // openHostOutput starts by resetting the record, which would lose the open descriptor and the
    // temporary file's name.
    if (output_.fd >= 0)
        return NO_FILE;
    return openHostOutput(name, rewritesHeader, output_) ? output_.fd : NO_FILE;
}

bool HostPlatform::commitOutput(FileHandle file)
{
    return file == output_.fd && commitHostOutput(output_);
}

void HostPlatform::discardOutput(FileHandle file)
{
    if (file == output_.fd)
        discardHostOutput(output_);
}

uint64_t HostPlatform::freeMemory()
{
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return UINT64_MAX;  // no answer: the buffers are small for any modern host
    // Widened before multiplying, since long may have 32 bits: 2,000,000 pages of 4096 bytes are
    // 8,192,000,000.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

uint8_t HostPlatform::readVideoMode()
{
    return terminal_.mode();
}

void HostPlatform::setVideoMode(uint8_t mode)
{
    terminal_.setMode(mode);
}

// What the palmtop's service makes of AL, CX and DX (how and where to put
// the picture) has no meaning on a terminal: the picture fills the screen.
void HostPlatform::putImage(const uint8_t* picture, size_t bytes, uint8_t, uint16_t, uint16_t)
{
    terminal_.drawPicture(picture, bytes);
}

uint8_t HostPlatform::waitForKey()
{
    return terminal_.readKey();
}

} // namespace dithra
