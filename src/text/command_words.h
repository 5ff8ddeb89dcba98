// A Windows command line as one string, split into its parameters the way
// Windows' own CommandLineToArgvW splits it, and for each whether a
// wildcard ("*" or "?") stands in it outside quotes. On Windows no shell
// expands "dithra *.jpg out\": the program does, for exactly those
// parameters, so that a quoted name keeps its characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dithra {

struct CommandWord {
    std::string text;        // the parameter, quotes and escapes resolved
    bool wildcard = false;   // an unquoted "*" or "?" in it
};

// Every word of line, the program's name first (which ends at the first
// blank, or for a quoted one at the next quote, and knows no escapes).
// Blanks are spaces and tabs; 2n backslashes before a quote are n
// backslashes and the quote opens or closes a quoted part, 2n+1 are n
// and a quote of the text; within quotes, each third of a run of quotes
// is one of the text.
std::vector<CommandWord> splitCommandLine(std::string_view line);

// Whether name matches pattern, "*" any run of characters, "?" one
// character (a UTF-8 character, not a byte), letters in either case as
// Windows compares names.
bool matchesWildcard(std::string_view pattern, std::string_view name);

} // namespace dithra
