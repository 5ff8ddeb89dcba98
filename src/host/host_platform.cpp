#include "host/host_platform.h"

#include "host/partner_wait.h"
#include "host/retry_interrupted.h"
#include "host/signal_guard.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sched.h>
#include <strings.h>
#include <sys/resource.h>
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
        errno = EISDIR;
        return NO_FILE;
    }
    return fd;
}

// The output of file, taken off the list; false for a file that is none.
bool takeHostOutput(std::mutex& lock, std::list<HostOutput>& outputs, FileHandle file, HostOutput& output)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if (it->fd == file) {
            output = std::move(*it);
            outputs.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> hostParameters(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string findCaseInsensitiveMatch(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string finalName = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string prefix = slash == std::string::npos ? "" : directory;

    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        return {};
    std::string match;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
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
    std::lock_guard<std::mutex> lock(outputsLock_);
    for (HostOutput& output : outputs_)
        discardHostOutput(output);
}

void HostPlatform::writeConsole(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = retryInterrupted([&] { return ::write(STDOUT_FILENO, bytes.data(), bytes.size()); });
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

bool HostPlatform::consoleIsUtf8()
{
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
    HostOutput output;
    if (!openHostOutput(name, rewritesHeader, output))
        return NO_FILE;
    std::lock_guard<std::mutex> lock(outputsLock_);
    outputs_.push_back(std::move(output));
    return outputs_.back().fd;
}

bool HostPlatform::commitOutput(FileHandle file)
{
    HostOutput output;
    return file >= 0 && takeHostOutput(outputsLock_, outputs_, file, output) && commitHostOutput(output);
}

void HostPlatform::discardOutput(FileHandle file)
{
    HostOutput output;
    if (file >= 0 && takeHostOutput(outputsLock_, outputs_, file, output))
        discardHostOutput(output);
}

namespace {

// The number after "MemAvailable:" in /proc/meminfo, in bytes: what the
// kernel reckons can be had without swapping, free pages and the cache it
// can drop. 0 where the system does not say (no /proc, a kernel before
// 3.14).
uint64_t availableMemory()
{
    int fd = retryInterrupted([] { return ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return 0;
    char text[8192];
    size_t length = 0;
    for (;;) {
        ssize_t got = retryInterrupted([&] { return ::read(fd, text + length, sizeof text - 1 - length); });
        if (got <= 0)
            break;
        length += static_cast<size_t>(got);
    }
    ::close(fd);
    text[length] = '\0';
    const char* field = std::strstr(text, "MemAvailable:");
    if (field == nullptr)
        return 0;
    uint64_t kibibytes = 0;
    for (const char* c = field + std::strlen("MemAvailable:"); *c != '\n' && *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9')
            kibibytes = kibibytes * 10 + static_cast<uint64_t>(*c - '0');
    }
    return kibibytes * 1024;
}

// What a resource limit leaves above the use given; UINT64_MAX when there
// is no limit.
uint64_t leftUnder(int resource, uint64_t used)
{
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    const auto most = static_cast<uint64_t>(limit.rlim_cur);
    return most > used ? most - used : 0;
}

// The process's address space and its data (private writable mappings,
// which RLIMIT_DATA counts), in bytes, from /proc/self/statm; 0 where it
// cannot be read.
void processSizes(uint64_t& addressSpace, uint64_t& data)
{
    addressSpace = 0;
    data = 0;
    int fd = retryInterrupted([] { return ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return;
    char text[256];
    ssize_t got = retryInterrupted([&] { return ::read(fd, text, sizeof text - 1); });
    ::close(fd);
    if (got <= 0)
        return;
    text[got] = '\0';
    // size resident shared text lib data dirty, in pages
    uint64_t fields[7] = {};
    size_t field = 0;
    for (const char* c = text; *c != '\0' && field < 7; ++c) {
        if (*c == ' ') {
            ++field;
        } else if (*c >= '0' && *c <= '9') {
            fields[field] = fields[field] * 10 + static_cast<uint64_t>(*c - '0');
        }
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t page = pageSize > 0 ? static_cast<uint64_t>(pageSize) : 4096;
    addressSpace = fields[0] * page;
    data = fields[5] * page;
}

} // namespace

// What the machine can give: the memory available, but no more than the
// limits on the address space and on the data (ulimit -v, -d) leave. A
// system that tells no available memory gets the free pages.
uint64_t HostPlatform::freeMemory()
{
    uint64_t memory = availableMemory();
    if (memory == 0) {
        long pages = ::sysconf(_SC_AVPHYS_PAGES);
        long pageSize = ::sysconf(_SC_PAGESIZE);
        if (pages <= 0 || pageSize <= 0)
            return UINT64_MAX;  // no answer: the buffers are small for any modern host
        memory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    }
    uint64_t addressSpace = 0;
    uint64_t data = 0;
    processSizes(addressSpace, data);
    memory = std::min(memory, leftUnder(RLIMIT_AS, addressSpace));
    return std::min(memory, leftUnder(RLIMIT_DATA, data));
}

uint8_t HostPlatform::readVideoMode()
{
    return terminal_.mode();
}

void HostPlatform::setVideoMode(uint8_t mode)
{
    terminal_.setMode(mode);
}

void HostPlatform::putImage(const uint8_t* picture, size_t bytes)
{
    terminal_.drawPicture(picture, bytes);
}

uint8_t HostPlatform::waitForKey()
{
    return terminal_.readKey();
}

bool HostPlatform::listFolder(const std::string& name, std::vector<FolderEntry>& entries)
{
    entries.clear();
    int folder = retryInterrupted([&] { return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (folder < 0)
        return false;
    DIR* dir = ::fdopendir(folder);
    if (dir == nullptr) {
        ::close(folder);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..")
            continue;
        struct stat info {};
        EntryKind kind = EntryKind::OTHER;
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            // A link counts as the file it leads to, but a walk does not
            // follow one into a folder (which may be its own parent).
            if (S_ISLNK(info.st_mode) && ::fstatat(folder, entry->d_name, &info, 0) == 0)
                kind = S_ISREG(info.st_mode) ? EntryKind::FILE : EntryKind::OTHER;
            else if (S_ISREG(info.st_mode))
                kind = EntryKind::FILE;
            else if (S_ISDIR(info.st_mode))
                kind = EntryKind::FOLDER;
        }
        entries.push_back({std::string(entryName), kind});
    }
    ::closedir(dir);
    return true;
}

bool HostPlatform::makeFolder(const std::string& name)
{
    if (::mkdir(name.c_str(), newFolderMode()) == 0)
        return true;
    struct stat info {};
    return errno == EEXIST && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileHandle HostPlatform::openStandardInput()
{
    int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? fd : NO_FILE;
}

bool HostPlatform::consoleIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

unsigned HostPlatform::processorCount()
{
#ifdef CPU_COUNT
    // The cores this process may run on (taskset, a container's share),
    // not all the machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

void HostPlatform::prepareWorkerThread()
{
    blockTerminatingSignals();
}

// The batch is about to start its workers: what may only be read while
// one thread runs is read now.
void HostPlatform::catchInterruptions()
{
    readFileModeMask();
    deferTerminatingSignals();
}

int HostPlatform::interruption()
{
    return caughtSignal();
}

void HostPlatform::endInterrupted(int interruptionCode)
{
    endByCaughtSignal(interruptionCode);
}

} // namespace dithra
