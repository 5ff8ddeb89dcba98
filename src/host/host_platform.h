// The platform of the machine the program runs on: POSIX files and console,
// and the controlling terminal as the palmtop's screen (host_platform.cpp,
// host_terminal.cpp); or Win32 files and console, and the console window as
// the screen (host_platform_windows.cpp).
#pragma once

#include "core/platform.h"
#if !defined(_WIN32)
#include "host/host_output.h"
#include "host/host_terminal.h"
#endif

#include <string>
#include <vector>

namespace dithra {

struct HostPlatform : Platform {
    HostPlatform();
    // An output still open is discarded: a run that ends early leaves no
    // temporary file.
    ~HostPlatform() override;
    HostPlatform(const HostPlatform&) = delete;
    HostPlatform& operator=(const HostPlatform&) = delete;
    void writeConsole(std::string_view bytes) override;
    bool consoleIsUtf8() override;
    FileHandle openRead(const std::string& name) override;
    ptrdiff_t readFile(FileHandle file, uint8_t* buffer, size_t count) override;
    bool seekFile(FileHandle file, uint64_t position) override;
    ptrdiff_t writeFile(FileHandle file, const uint8_t* bytes, size_t count) override;
    bool closeFile(FileHandle file) override;
    FileIdentity identifyFile(FileHandle file) override;
    int64_t fileSize(FileHandle file) override;
    OutputTarget examineOutput(const std::string& name) override;
    FileHandle openOutput(const std::string& name, bool rewritesHeader) override;
    bool commitOutput(FileHandle file) override;
    void discardOutput(FileHandle file) override;
    uint64_t freeMemory() override;
    uint8_t readVideoMode() override;
    void setVideoMode(uint8_t mode) override;
    void putImage(const uint8_t* picture, size_t bytes, uint8_t al, uint16_t cx,
                  uint16_t dx) override;
    uint8_t waitForKey() override;

private:
#if !defined(_WIN32)
    HostTerminal terminal_;
    HostOutput output_;  // one output at a time
#else
    FileHandle output_ = NO_FILE;
    std::wstring outputTemporary_;
    std::wstring outputDestination_;
    bool outputDirect_ = false;
#endif
};

// The parameters after the program name, in UTF-8. Windows hands argv over
// in the ANSI code page, so there they come from the wide command line.
std::vector<std::string> hostParameters(int argc, char** argv);

#if !defined(_WIN32)
// The one entry of directory whose name equals name but for the case of
// ASCII letters; empty when there is none or more than one. Windows file
// systems need no such help: they ignore case themselves.
std::string findCaseInsensitiveMatch(const std::string& path);
#endif

} // namespace dithra
