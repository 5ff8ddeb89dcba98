// The command line: DITHRA <in_name[.bmp]> [<out_name[.pcx]>] [options],
// names and options in any order, examined strictly left to right; the
// first error ends the run.
#pragma once

#include "text/file_names.h"
#include "core/settings.h"
#include "core/status.h"

#include <span>
#include <string>
#include <string_view>

namespace dithra {

// More parameters than this are refused before any is examined.
constexpr size_t MAX_PARAMS = 16;

struct CommandLine {
    ConversionSettings settings;
    std::string inputName;
    std::string outputName;
    std::string inputParam;   // the input name as typed
    std::string outputParam;  // the output name as typed; empty when none was given
};

// The long options every modern command answers; each ends the
// examination like -e does.
constexpr std::string_view HELP_OPTION = "--help";
constexpr std::string_view VERSION_OPTION = "--version";
// Turns off what the file says of its colours (profiles, gAMA): the
// colours as stored, as before they were applied. A parameter like any,
// counted among MAX_PARAMS.
constexpr std::string_view NO_COLOUR_PROFILES_OPTION = "--no-colour-profiles";

// params are the parameters after the program name. On success the settings
// hold their command-line values and both names are built.
Status parseCommandLine(std::span<const std::string> params, CommandLine& line,
                        const NameRules& rules = HOST_NAME_RULES);

} // namespace dithra
