// Where the PCX goes, decided before anything is written: an output that
// names a folder receives the picture inside it, and an output that would
// destroy what the user did not ask to replace (the input itself, its size
// file, a file that is no PCX picture) is refused.
#pragma once

#include "app/command_line.h"
#include "core/platform.h"
#include "core/status.h"
#include "input/input_file.h"
#include "text/file_names.h"

namespace dithra {

// The manufacturer tag every PCX file begins with.
constexpr int PCX_FIRST_BYTE = 0x0A;

// An output typed as a folder (an existing one, or a name ending in a
// separator) becomes that folder and the default output's own name:
// "dithra pics/cat.bmp out/" writes out/cat.pcx. An output typed as the
// name of a stream or a device (/dev/stdout, a FIFO) is taken as typed,
// without the default extension, which would name a file beside it.
void resolveOutputName(Platform& platform, CommandLine& line, const NameRules& rules = HOST_NAME_RULES);

// An input typed as the name of a stream or a device (/dev/stdin, a FIFO)
// is read as typed, without the default extension; without an output name
// its picture goes to the current folder ("dithra /dev/stdin" writes
// stdin.pcx).
void resolveInputName(Platform& platform, CommandLine& line, const NameRules& rules = HOST_NAME_RULES);

// OUTPUT_IS_INPUT when outputName reaches the input or its size file by
// any name; OUTPUT_NOT_PCX when it is an existing regular file that does
// not begin like a PCX file. An empty file and an earlier PCX are replaced.
Status checkOutputTarget(Platform& platform, const std::string& outputName, const InputFile& input);

} // namespace dithra
