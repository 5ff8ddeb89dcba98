// The platform one worker of a batch runs its pictures over: the run's
// console is kept for the batch to report (one line a picture, in order,
// instead of every picture's banner and dots), files go to the host, the
// free memory is the host's shared among the workers, and once the batch
// is interrupted no file opens and no picture is put in place.
#pragma once

#include "core/platform.h"

#include <string>

namespace dithra {

struct WorkerPlatform final : Platform {
    // utf8Console: the host's answer, asked once before the workers start.
    // shares: the workers that divide the free memory.
    WorkerPlatform(Platform& host, bool utf8Console, unsigned shares);

    std::string console;  // what the current picture's run wrote

    void writeConsole(std::string_view bytes) override { console.append(bytes); }
    bool consoleIsUtf8() override { return utf8Console_; }
    FileHandle openRead(const std::string& name) override;
    ptrdiff_t readFile(FileHandle file, uint8_t* buffer, size_t count) override;
    bool seekFile(FileHandle file, uint64_t position) override { return host_.seekFile(file, position); }
    ptrdiff_t writeFile(FileHandle file, const uint8_t* bytes, size_t count) override;
    bool closeFile(FileHandle file) override { return host_.closeFile(file); }
    FileIdentity identifyFile(FileHandle file) override { return host_.identifyFile(file); }
    int64_t fileSize(FileHandle file) override { return host_.fileSize(file); }
    OutputTarget examineOutput(const std::string& name) override { return host_.examineOutput(name); }
    FileHandle openOutput(const std::string& name, bool rewritesHeader) override;
    bool commitOutput(FileHandle file) override;
    void discardOutput(FileHandle file) override { host_.discardOutput(file); }
    uint64_t freeMemory() override;
    // A batch has no preview (-v is refused): the screen stays as it is.
    uint8_t readVideoMode() override { return 0; }
    void setVideoMode(uint8_t) override {}
    void putImage(const uint8_t*, size_t) override {}
    uint8_t waitForKey() override { return 0; }

private:
    bool interrupted() { return host_.interruption() != 0; }

    Platform& host_;
    bool utf8Console_;
    unsigned shares_;
};

} // namespace dithra
