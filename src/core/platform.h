// Every service a run takes from the machine goes through this interface:
// the console, byte files, the free memory, and the palmtop screen services
// that the preview calls. The host implementation talks to the operating
// system; the in-memory one serves tests and fuzzers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dithra {

using FileHandle = int;
constexpr FileHandle NO_FILE = -1;

// What tells one file from another whatever name reaches it (another
// spelling, a link, the case lookup): device and inode on POSIX, volume
// serial number and file index on Windows.
struct FileIdentity {
    bool known = false;
    uint64_t device = 0;
    uint64_t index = 0;
};

inline bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.device == b.device && a.index == b.index;
}

enum class TargetKind { MISSING, REGULAR, FOLDER, OTHER };

// The bytes of an existing target that tell whether it is a picture the
// run may replace: as many as a PCX header has.
constexpr size_t TARGET_HEAD_BYTES = 128;

// What an output name stands for before anything is written to it. OTHER:
// a FIFO, a terminal, a device, written directly.
struct OutputTarget {
    TargetKind kind = TargetKind::MISSING;
    FileIdentity identity;
    bool empty = false;   // REGULAR: holds no byte
    // REGULAR: its first bytes; headBytes below TARGET_HEAD_BYTES when the
    // file is shorter, 0 when it is empty or cannot be read.
    std::array<uint8_t, TARGET_HEAD_BYTES> head{};
    size_t headBytes = 0;
};

struct Platform {
    virtual ~Platform() = default;

    // Console on standard output; every write reaches the user at once.
    virtual void writeConsole(std::string_view bytes) = 0;
    // Whether the console's character set is UTF-8 (else code page 932).
    virtual bool consoleIsUtf8() = 0;

    // An existing file, read only, as bytes. NO_FILE when it cannot be opened.
    virtual FileHandle openRead(const std::string& name) = 0;
    // Up to count bytes; the number that arrived, 0 at the end, -1 on failure.
    virtual ptrdiff_t readFile(FileHandle file, uint8_t* buffer, size_t count) = 0;
    virtual bool seekFile(FileHandle file, uint64_t position) = 0;
    // The number of bytes stored, fewer than count on a full disk, -1 on failure.
    virtual ptrdiff_t writeFile(FileHandle file, const uint8_t* bytes, size_t count) = 0;
    virtual bool closeFile(FileHandle file) = 0;

    // The identity of an open file; not known when the host cannot tell.
    virtual FileIdentity identifyFile(FileHandle file) = 0;
    // The bytes an open file holds; -1 when it has no size of its own (a
    // pipe, a FIFO, a device) or the host cannot tell.
    virtual int64_t fileSize(FileHandle file) = 0;
    // The output name as it stands, links followed, exact case.
    virtual OutputTarget examineOutput(const std::string& name) = 0;
    // The file the PCX is written to. For a regular or missing target a new
    // temporary file beside it, which only commitOutput puts in its place;
    // any other target (a FIFO, a terminal, a device) is written directly,
    // and refused (NO_FILE) when rewritesHeader is set, since a stream
    // cannot go back to its start. NO_FILE when it cannot be made.
    virtual FileHandle openOutput(const std::string& name, bool rewritesHeader) = 0;
    // Closes the output; the temporary file replaces the target, keeping
    // the replaced file's permission bits. False when the close or the
    // replacement fails: the target is then as it was and the temporary
    // file gone.
    virtual bool commitOutput(FileHandle file) = 0;
    // Closes the output and removes the temporary file; the target stays
    // as it was.
    virtual void discardOutput(FileHandle file) = 0;

    // Bytes the run may still allocate for its buffers.
    virtual uint64_t freeMemory() = 0;

    // The palmtop screen services of the preview.
    virtual uint8_t readVideoMode() = 0;
    virtual void setVideoMode(uint8_t mode) = 0;
    // picture: the header words (flags, flags, width, height) then the rows.
    virtual void putImage(const uint8_t* picture, size_t bytes, uint8_t al, uint16_t cx,
                          uint16_t dx) = 0;
    // Empties the type-ahead, then waits for one key.
    virtual uint8_t waitForKey() = 0;
};

} // namespace dithra
