// File names as typed on the command line: the default extensions and the
// test for Q0 input. The rules are those of MS-DOS (8.3 names, "\" and ":"
// as separators, 40 characters of a parameter) on a DOS build; a POSIX or
// Windows host keeps the same mechanism without the cuts, so that long
// names and paths with "/" work there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dithra {

constexpr size_t NO_CUT = static_cast<size_t>(-1);

struct NameRules {
    size_t paramChars;          // characters of a parameter that count
    size_t nameChars;           // whole name
    size_t directoryChars;
    size_t baseChars;
    size_t extensionChars;      // the dot included
    std::string_view separators;
    bool extensionFromLastDot;  // DOS: from the first dot of the final name
    // The dots that begin a final name belong to its base: ".hidden" has
    // no extension and becomes ".hidden.pcx", not ".pcx". DOS had no such
    // names, and its rule keeps the first dot.
    bool leadingDotsInBase;
    std::string_view optionPrefixes;
};

constexpr NameRules DOS_NAME_RULES{40, 79, 67, 8, 4, "\\:", false, false, "-/"};
// A "/" begins an absolute path on POSIX, so only "-" begins an option there.
constexpr NameRules POSIX_NAME_RULES{NO_CUT, NO_CUT, NO_CUT, NO_CUT, NO_CUT, "/", true, true, "-"};
constexpr NameRules WINDOWS_NAME_RULES{NO_CUT, NO_CUT, NO_CUT, NO_CUT, NO_CUT, "\\/:", true, true, "-"};

#if defined(_WIN32)
inline constexpr const NameRules& HOST_NAME_RULES = WINDOWS_NAME_RULES;
#else
inline constexpr const NameRules& HOST_NAME_RULES = POSIX_NAME_RULES;
#endif

struct NameParts {
    std::string directory;  // up to and including the last separator
    std::string base;
    std::string extension;  // from its dot on; empty when there is none
};

NameParts splitFileName(std::string_view name, const NameRules& rules);

// The name with defaultExt where it has no extension (or a lone "."), or
// always when forceExt is set.
std::string buildFileName(std::string_view name, std::string_view defaultExt, bool forceExt,
                          const NameRules& rules = HOST_NAME_RULES);

// The extension of name, its dot included, in upper case.
std::string upperExtension(std::string_view name, const NameRules& rules = HOST_NAME_RULES);

} // namespace dithra
