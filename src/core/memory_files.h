// Files that live in memory, for a platform without a disk (the browser
// page's) and for whole runs in tests and fuzzers: each file is a byte
// string under its name, read through handles that keep a position of
// their own. An output collects its bytes apart and becomes the file only
// when it is committed whole, as a temporary file on a disk takes its
// target's place; a discarded one leaves the file as it was. A file is
// known by its name alone: two names are two files.
//
// The console, the memory and the screen services are the platform's own;
// a platform with more kinds of name (links, folders, streams) or faults
// to inject builds them on these.
#pragma once

#include "core/platform.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dithra {

struct MemoryFiles : Platform {
    std::map<std::string, std::vector<uint8_t>> files;

    // A file of that exact name. NO_FILE when there is none.
    FileHandle openRead(const std::string& name) override;
    // Only from a file opened for reading: an output is written alone.
    ptrdiff_t readFile(FileHandle file, uint8_t* buffer, size_t count) override;
    bool seekFile(FileHandle file, uint64_t position) override;
    // Only into an output, at its position: a gap before it reads as zeros.
    ptrdiff_t writeFile(FileHandle file, const uint8_t* bytes, size_t count) override;
    bool closeFile(FileHandle file) override;
    FileIdentity identifyFile(FileHandle file) override;
    // What the file of the handle's name holds now: an output's target
    // before it is committed.
    int64_t fileSize(FileHandle file) override;
    // A file of that name is a regular target, any other name a missing one.
    OutputTarget examineOutput(const std::string& name) override;
    // Every output can be rewritten: rewritesHeader changes nothing.
    FileHandle openOutput(const std::string& name, bool rewritesHeader) override;
    bool commitOutput(FileHandle file) override;
    void discardOutput(FileHandle file) override;

protected:
    struct OpenFile {
        std::string name;
        uint64_t position = 0;
        bool writable = false;         // an output
        bool open = false;
        std::vector<uint8_t> pending;  // an output's bytes until it is committed
    };
    // Every handle given out, by its number; closed ones stay, not open.
    std::vector<OpenFile> handles_;

    FileHandle addHandle(const std::string& name, bool writable);
    // The open file of a handle; nullptr for one closed or never given.
    OpenFile* findOpen(FileHandle file);
    // A name's identity: the name itself, hashed.
    static FileIdentity identityOfName(const std::string& name);
    // The bytes of content from entry's position on, up to count; the
    // position moves past them.
    static size_t copyOut(OpenFile& entry, const std::vector<uint8_t>& content, uint8_t* buffer, size_t count);
    // bytes into content at entry's position, which moves past them.
    static void copyIn(OpenFile& entry, std::vector<uint8_t>& content, const uint8_t* bytes, size_t count);
    // A regular target's fields, from the file's bytes.
    static OutputTarget regularTarget(const std::string& name, const std::vector<uint8_t>& bytes);
};

} // namespace dithra
