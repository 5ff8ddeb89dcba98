// The batch forms of the command line, which convert many pictures in one
// call:
//
//   dithra [options] NAME... FOLDER        FOLDER an existing folder or
//                                          typed with a separator at its end
//   dithra --each [options] NAME...        each PCX beside its picture
//
// A NAME that is a folder means the pictures in it; --recursive walks its
// subfolders too, keeping their layout under FOLDER. --files-from=LIST
// adds the names of a file (one a line, or NUL-separated; "-" for
// standard input) for more than the system passes on a command line.
// --dos-names writes names the palmtop shows, --jobs=N converts N pictures
// at a time instead of one per core. Options and names stand in any
// order, as in the single form, and its options mean what they mean
// there; the single form's limit of 16 parameters does not hold here.
//
// One or two names without a batch option keep the single form, with its
// names, limits and refusals: "dithra cat.bmp out/" is the single form;
// only a folder as the first of two ("dithra photos/ out/"), which the
// single form cannot read, makes them a batch. Three or more names whose
// last is no folder are the single form too, which refuses them with
// " error: Too many filenames".
#pragma once

#include "core/platform.h"
#include "core/settings.h"
#include "core/status.h"
#include "text/file_names.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dithra {

constexpr std::string_view EACH_OPTION = "--each";
constexpr std::string_view RECURSIVE_OPTION = "--recursive";
constexpr std::string_view DOS_NAMES_OPTION = "--dos-names";
constexpr std::string_view JOBS_OPTION = "--jobs=";
constexpr std::string_view FILES_FROM_OPTION = "--files-from=";
// The name of standard input as a list of names.
constexpr std::string_view STANDARD_INPUT_NAME = "-";

// More workers than this gain nothing on any machine and would each hold
// a run's memory.
constexpr unsigned MAX_JOBS = 256;

struct BatchCommand {
    ConversionSettings settings;
    std::vector<std::string> names;  // the inputs as typed, in order
    std::string folder;              // where the PCX files go, as typed; empty with --each
    bool each = false;
    bool recursive = false;
    bool dosNames = false;
    unsigned jobs = 0;               // 0: a worker per core
    std::string filesFrom;           // the list of further names; empty for none
};

// Whether params are one of the batch forms rather than the single one.
// Asks the platform whether names are folders.
bool isBatchCommand(Platform& platform, std::span<const std::string> params,
                    const NameRules& rules = HOST_NAME_RULES);

// The command's options (examined left to right, the first refusal ending
// it as in the single form), names and output folder. The names of
// --files-from are not read here.
Status parseBatchCommand(std::span<const std::string> params, BatchCommand& command,
                         const NameRules& rules = HOST_NAME_RULES);

// The names of a list, in order: NUL-separated when it holds a NUL, else
// one a line (LF or CR LF); empty lines are no names.
std::vector<std::string> splitNameList(std::string_view list);

} // namespace dithra
