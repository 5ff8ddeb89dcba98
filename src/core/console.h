// Console lines end with carriage return and line feed on every host; each
// phase that loops over rows writes its title, one dot for every index that
// is a multiple of 16, and a line end.
#pragma once

#include "core/platform.h"

#include <string_view>

namespace dithra {

constexpr std::string_view LINE_END = "\r\n";
constexpr char BELL = '\x07';
constexpr unsigned PROGRESS_STEP = 16;

inline void writeLine(Platform& platform, std::string_view text)
{
    platform.writeConsole(text);
    platform.writeConsole(LINE_END);
}

inline void endLine(Platform& platform)
{
    platform.writeConsole(LINE_END);
}

// Written just before the work for index begins.
inline void writeProgressDot(Platform& platform, unsigned index)
{
    if (index % PROGRESS_STEP == 0)
        platform.writeConsole(".");
}

} // namespace dithra
