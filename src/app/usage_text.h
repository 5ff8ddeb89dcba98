// The usage texts: Japanese without parameters and English with -e, the
// palmtop program's own and kept as they were; and the full usage of
// --help, every option of today with the dithering methods of
// tone/dither_methods.h, and where the documentation is.
#pragma once

#include "core/platform.h"

namespace dithra {

void printUsageJapanese(Platform& platform);
void printUsageEnglish(Platform& platform);
void printHelp(Platform& platform);

// Part of --help: the picture formats this build reads. Prints nothing
// until the formats have a table to print them from.
void printReadableFormats(Platform& platform);

} // namespace dithra
