// A platform that lives in memory: files are byte strings, the console is
// captured, and any file operation can be made to fail, so that whole runs
// execute in tests and fuzzers without touching the disk.
#pragma once

#include "core/platform.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dithra {

enum class FileOp { OPEN, READ, SEEK, CREATE, WRITE, CLOSE };

struct PreviewCall {
    enum Kind { READ_MODE, SET_MODE, PUT_IMAGE, WAIT_KEY } kind = READ_MODE;
    uint8_t mode = 0;                 // SET_MODE: the mode set; READ_MODE: the mode answered
    uint8_t al = 0;                   // PUT_IMAGE registers
    uint16_t cx = 0;
    uint16_t dx = 0;
    std::vector<uint8_t> picture;     // PUT_IMAGE: header and the 200 rows it describes
};

struct MemoryPlatform : Platform {
    std::map<std::string, std::vector<uint8_t>> files;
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

    uint8_t videoMode = 3;
    uint8_t key = 13;
    std::vector<PreviewCall> previewCalls;

    void writeConsole(std::string_view bytes) override;
    bool consoleIsUtf8() override { return utf8Console; }
    FileHandle openRead(const std::string& name) override;
    ptrdiff_t readFile(FileHandle file, uint8_t* buffer, size_t count) override;
    bool seekFile(FileHandle file, uint64_t position) override;
    ptrdiff_t writeFile(FileHandle file, const uint8_t* bytes, size_t count) override;
    bool closeFile(FileHandle file) override;
    // Outputs are counted as CREATE (openOutput) and CLOSE (commitOutput);
    // the queries and discardOutput are not file operations that fail.
    FileIdentity identifyFile(FileHandle file) override;
    int64_t fileSize(FileHandle file) override;
    OutputTarget examineOutput(const std::string& name) override;
    FileHandle openOutput(const std::string& name, bool rewritesHeader) override;
    bool commitOutput(FileHandle file) override;
    void discardOutput(FileHandle file) override;
    // Temporary outputs open now: each is a file beside its target on a
    // real disk, so a finished run must leave none.
    size_t openTemporaries() const;
    uint64_t freeMemory() override { return freeBytes; }
    uint8_t readVideoMode() override;
    void setVideoMode(uint8_t mode) override;
    void putImage(const uint8_t* picture, size_t bytes, uint8_t al, uint16_t cx,
                  uint16_t dx) override;
    uint8_t waitForKey() override;

private:
    struct OpenFile {
        std::string name;
        uint64_t position = 0;
        bool writable = false;
        bool open = false;
        bool temporary = false;        // an output, in place only once committed
        bool stream = false;           // written to streams[name], no seeking
        std::vector<uint8_t> pending;  // a temporary output's bytes
    };
    static OpenFile openEntry(const std::string& name, bool writable)
    {
        OpenFile entry;
        entry.name = name;
        entry.writable = writable;
        entry.open = true;
        return entry;
    }
    std::vector<OpenFile> handles_;

    bool failsNow(FileOp op);
    OpenFile* find(FileHandle file);
    std::string resolve(const std::string& name) const;
    FileIdentity identityOf(const std::string& name) const;
};

} // namespace dithra
