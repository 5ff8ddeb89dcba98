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

#include <array>
#include <cstddef>
#include <cstdint>

namespace dithra {

// What the header of a PCX file by any program holds, whatever its
// picture: the manufacturer tag, a version that ZSoft defined (0: 2.5,
// 2 and 3: 2.8 with and without a palette, 4: Paintbrush for Windows, 5:
// 3.0 and later), run-length encoding, and a depth per plane that PCX
// knows. Text, BMP or JPEG files do not pass for one by chance: a text
// that begins with an empty line has the tag, but not the rest.
constexpr uint8_t PCX_MANUFACTURER = 0x0A;
constexpr std::array<uint8_t, 5> PCX_VERSIONS = {0, 2, 3, 4, 5};
constexpr uint8_t PCX_RUN_LENGTH = 1;
constexpr std::array<uint8_t, 4> PCX_DEPTHS = {1, 2, 4, 8};

// Whether bytes, the first ones of a file, are a whole plausible PCX
// header. A file shorter than a header is no PCX picture.
bool looksLikePcxHeader(const uint8_t* head, size_t bytes);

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
// any name; OUTPUT_NOT_PCX when it is an existing regular file that is
// neither empty nor begins with a PCX header. An empty file and an earlier
// PCX are replaced.
Status checkOutputTarget(Platform& platform, const std::string& outputName, const InputFile& input);

} // namespace dithra
