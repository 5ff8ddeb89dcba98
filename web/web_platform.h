// The platform of the browser page: the files of a run are byte strings the
// page hands in (the picture, its .fal) and takes back (the PCX file), the
// console is captured for the page to show, and the palmtop screen of -v is
// the packed picture kept for the page to draw. Nothing reaches a disk or
// the network.
#pragma once

#include "core/platform.h"
#include "output/preview.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dithra {

struct WebPlatform : Platform {
    // Every file by its name: the inputs the page put in, and each file the
    // run completed, with what it wrote.
    std::map<std::string, std::vector<uint8_t>> files;
    // Names of the files the run completed, in order.
    std::vector<std::string> created;
    std::string console;
    // -v: the last picture the run put on the screen (header words, then
    // the rows), as the palmtop's graphics service receives it.
    std::vector<uint8_t> screen;

    void writeConsole(std::string_view bytes) override;
    // The page shows text as UTF-8, so the Japanese usage comes in UTF-8.
    bool consoleIsUtf8() override { return true; }
    FileHandle openRead(const std::string& name) override;
    ptrdiff_t readFile(FileHandle file, uint8_t* buffer, size_t count) override;
    bool seekFile(FileHandle file, uint64_t position) override;
    ptrdiff_t writeFile(FileHandle file, const uint8_t* bytes, size_t count) override;
    bool closeFile(FileHandle file) override;
    FileIdentity identifyFile(FileHandle file) override;
    int64_t fileSize(FileHandle file) override;
    OutputTarget examineOutput(const std::string& name) override;
    // The output collects its bytes apart and becomes a file only when the
    // run completes it, as on a disk.
    FileHandle openOutput(const std::string& name, bool rewritesHeader) override;
    bool commitOutput(FileHandle file) override;
    void discardOutput(FileHandle file) override;
    uint64_t freeMemory() override;
    uint8_t readVideoMode() override { return videoMode_; }
    void setVideoMode(uint8_t mode) override { videoMode_ = mode; }
    void putImage(const uint8_t* picture, size_t bytes, uint8_t al, uint16_t cx,
                  uint16_t dx) override;
    // Nobody waits at a keyboard: the picture stays in screen for the page.
    uint8_t waitForKey() override { return ENTER_KEY; }

private:
    // The key a user answers the preview with.
    static constexpr uint8_t ENTER_KEY = 13;

    struct OpenFile {
        std::string name;
        uint64_t position = 0;
        bool writable = false;
        bool open = false;
        std::vector<uint8_t> pending;  // an output's bytes until it is complete
    };
    std::vector<OpenFile> handles_;
    // A palmtop's screen before any program changed it.
    uint8_t videoMode_ = TEXT_VIDEO_MODE;

    OpenFile* find(FileHandle file);
    std::string findName(const std::string& name) const;
};

} // namespace dithra
