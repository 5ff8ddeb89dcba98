// Console lines end with carriage return and line feed on every host; each
// phase that loops over rows writes its title, one dot for every index that
// is a multiple of 16, and a line end.
#pragma once

#include "core/platform.h"
#include "core/progress.h"

#include <string_view>

namespace dithra {

constexpr std::string_view LINE_END = "\r\n";
constexpr char BELL = '\x07';

inline void writeLine(Platform& platform, std::string_view text)
{
    platform.writeConsole(text);
    platform.writeConsole(LINE_END);
}

inline void endLine(Platform& platform)
{
    platform.writeConsole(LINE_END);
}

// Progress dots straight to the console, each flushed as it is written.
struct ConsoleProgress final : ProgressSink {
    Platform& platform;
    explicit ConsoleProgress(Platform& consolePlatform) : platform(consolePlatform) {}
    void dot() override { platform.writeConsole("."); }
};

} // namespace dithra
