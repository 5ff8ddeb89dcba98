// One whole run: banner, command line, input, geometry, buffers, the
// phases in their fixed order, and the PCX file or the preview. Everything
// the run holds lives in RunState, so runs can follow each other in one
// process.
#pragma once

#include "app/command_line.h"
#include "core/buffers.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/version.h"
#include "geometry/placement.h"
#include "input/input_file.h"
#include "input/picture_source.h"
#include "tone/gamma.h"
#include "tone/line_decoder.h"

#include <span>
#include <string>

namespace dithra {

struct RunState {
    CommandLine line;       // what the user asked; fixed once parsed
    SourceInfo source;      // what the file says
    Geometry geometry;      // the frame and where the picture stands in it
    InputFile input;
    PictureSource picture;
    GammaTable gammaTable = {};
    Placement placement = {};
    LineDecoder decoder = {};
    RunBuffers buffers;
    // The caller's kept lines of this input (input/line_replay.h), or null:
    // the command line's runs read the file.
    LineReplay* replay = nullptr;
};

constexpr std::string_view BANNER =
    "BMP(Q0) to LX-PCX converter for MS-DOS, Ver " DITHRA_BANNER_VERSION ", (c) 2026 the dithra developers";

// Runs with the parameters after the program name; returns the exit code.
int runDithra(Platform& platform, std::span<const std::string> params, RunState& state);
int runDithra(Platform& platform, std::span<const std::string> params);
// The same run for a command line already read: a picture of a batch.
int runDithra(Platform& platform, const CommandLine& line, RunState& state);

// The console line of a refusal (or the usage text that status asks for)
// and the exit code it ends the run with.
int reportOutcome(Platform& platform, const Status& status);

// The banner and the memory error, for a machine whose heap cannot even
// hold the parameters; allocates nothing. Returns the exit code.
int reportNoMemory(Platform& platform);

} // namespace dithra
