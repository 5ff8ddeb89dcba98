// The platform of the browser page: the files of a run are byte strings the
// page hands in (the picture, its .fal) and takes back (the PCX file), the
// console is captured for the page to show, and the palmtop screen of -v is
// the packed picture kept for the page to draw. Nothing reaches a disk or
// the network.
#pragma once

#include "core/memory_files.h"
#include "output/preview.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dithra {

// files (core/memory_files.h) holds every file by its name: the inputs the
// page put in, and each file the run completed, with what it wrote.
struct WebPlatform : MemoryFiles {
    // Names of the files the run completed, in order.
    std::vector<std::string> created;
    std::string console;
    // -v: the last picture the run put on the screen (header words, then
    // the rows), as the palmtop's graphics service receives it.
    std::vector<uint8_t> screen;

    void writeConsole(std::string_view bytes) override;
    // The page shows text as UTF-8, so the Japanese usage comes in UTF-8.
    bool consoleIsUtf8() override { return true; }
    // The name itself, or else the one file whose name differs from it
    // only in the case of ASCII letters.
    FileHandle openRead(const std::string& name) override;
    bool commitOutput(FileHandle file) override;
    uint64_t freeMemory() override;
    uint8_t readVideoMode() override { return videoMode_; }
    void setVideoMode(uint8_t mode) override { videoMode_ = mode; }
    void putImage(const uint8_t* picture, size_t bytes) override;
    // Nobody waits at a keyboard: the picture stays in screen for the page.
    uint8_t waitForKey() override { return ENTER_KEY; }

private:
    // The key a user answers the preview with.
    static constexpr uint8_t ENTER_KEY = 13;
    // A palmtop's screen before any program changed it.
    uint8_t videoMode_ = TEXT_VIDEO_MODE;

    std::string findName(const std::string& name) const;
};

} // namespace dithra
