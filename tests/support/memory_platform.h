// A platform that lives in memory: files are byte strings, the console is
// captured, and any file operation can be made to fail, so that whole runs
// execute in tests, fuzzers and benchmarks without touching the disk.
#pragma once

#include "core/memory_files.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dithra {

enum class FileOp { OPEN, READ, SEEK, CREATE, WRITE, CLOSE };

struct PreviewCall {
    enum Kind { READ_MODE, SET_MODE, PUT_IMAGE, WAIT_KEY } kind = READ_MODE;
    uint8_t mode = 0;                 // SET_MODE: the mode set; READ_MODE: the mode answered
    std::vector<uint8_t> picture;     // PUT_IMAGE: header and the 200 rows it describes
};

// Over the shared in-memory files (core/memory_files.h), what tests need
// besides: names that are folders, streams or links, inputs that behave as
// pipes, a list of names on standard input, faults injected into any file
// operation, interruptions, and a record of the console and the screen.
struct MemoryPlatform : MemoryFiles {
    // Names that are folders; names of streams (a FIFO, a terminal), which
    // an output is written to directly and which cannot seek, with what was
    // written to them; names that are links to another name.
    std::set<std::string> folders;
    std::map<std::string, std::vector<uint8_t>> streams;
    std::map<std::string, std::string> links;
    std::string console;
    bool utf8Console = false;
    uint64_t freeBytes = 64u * 1024u * 1024u;

    // Fault injection: the file operation with this number (counted from 0
    // over every operation of the run) fails; with shortTransfer a read or
    // write moves half of what was asked instead (at least one byte fewer).
    long failAtOperation = -1;
    bool shortTransfer = false;
    // Above 0: no read moves more than this many bytes, as from a pipe or
    // a slow device, so that every field of a header costs reads of its own.
    size_t readChunk = 0;
    // Files opened for reading cannot seek, as a pipe or a FIFO.
    bool inputsArePipes = false;
    long operationCount = 0;
    std::vector<FileOp> operations;   // every file operation, in order
    std::vector<std::string> opened;  // names opened or created, in order

    // What --files-from=- reads; none when unset.
    std::optional<std::vector<uint8_t>> standardInput;
    // Above -1: from the file operation with this number on, the batch is
    // interrupted by interruptionCode (as by a signal), which endInterrupted
    // keeps in endedBy.
    long interruptAtOperation = -1;
    int interruptionCode = 2;
    int endedBy = 0;

    uint8_t videoMode = 3;
    uint8_t key = 13;
    std::vector<PreviewCall> previewCalls;

    void writeConsole(std::string_view bytes) override;
    bool consoleIsUtf8() override { return utf8Console; }
    // Names are looked up through the links.
    FileHandle openRead(const std::string& name) override;
    ptrdiff_t readFile(FileHandle file, uint8_t* buffer, size_t count) override;
    bool seekFile(FileHandle file, uint64_t position) override;
    ptrdiff_t writeFile(FileHandle file, const uint8_t* bytes, size_t count) override;
    bool closeFile(FileHandle file) override;
    // Outputs are counted as CREATE (openOutput) and CLOSE (commitOutput);
    // the queries and discardOutput are not file operations that fail.
    int64_t fileSize(FileHandle file) override;
    OutputTarget examineOutput(const std::string& name) override;
    FileHandle openOutput(const std::string& name, bool rewritesHeader) override;
    bool commitOutput(FileHandle file) override;
    // Temporary outputs open now: each is a file beside its target on a
    // real disk, so a finished run must leave none.
    size_t openTemporaries() const;
    uint64_t freeMemory() override { return freeBytes; }
    uint8_t readVideoMode() override;
    void setVideoMode(uint8_t mode) override;
    void putImage(const uint8_t* picture, size_t bytes) override;
    uint8_t waitForKey() override;
    // Folders are the names of folders and the folders the files' names
    // pass through; a name may end in a separator or not.
    bool listFolder(const std::string& name, std::vector<FolderEntry>& entries) override;
    bool makeFolder(const std::string& name) override;
    FileHandle openStandardInput() override;
    int interruption() override;
    void endInterrupted(int code) override { endedBy = code; }

private:
    // Outputs written straight to streams[name], and the handle that
    // reads standardInput.
    std::set<FileHandle> streamHandles_;
    std::set<FileHandle> standardInputHandles_;

    bool failsNow(FileOp op);
    std::string resolve(const std::string& name) const;
};

} // namespace dithra
