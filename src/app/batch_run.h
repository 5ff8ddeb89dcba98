// A batch: many pictures in one call (the forms of app/batch_command.h).
//
// The names are gathered first (the pictures of a folder known by their
// first bytes, its other files skipped and counted), every output is
// planned (app/batch_plan.h) and checked against every input, and only
// then does anything get written. Workers, one per core unless --jobs
// says otherwise, take the pictures in order; each picture is one run of
// runDithra over a platform of the worker's own (app/worker_platform.h),
// so its PCX file is byte for byte the one the single form writes, and
// at most one run per worker holds memory at a time.
//
// The console shows one line per picture in input order: the input and
// its PCX, or the refusal as the single form words it. On a terminal a
// progress line (done of all, rate, time left) is redrawn in place below
// them and is gone at the end. A summary ends the batch; its exit code is
// 0 when every picture converted, else the worst of the single form's. A
// Ctrl-C lets the pictures in flight go (their temporary files are
// removed), starts none, keeps every finished PCX, prints the summary and
// ends the process as the signal would have.
#pragma once

#include "core/platform.h"
#include "text/file_names.h"

#include <cstddef>
#include <span>
#include <string>

namespace dithra {

// The single form or a batch, whichever params are; returns the exit code.
// rules: how the batch builds names (the host's; the in-memory platform's
// names are POSIX ones on every host).
int runCommand(Platform& platform, std::span<const std::string> params, const NameRules& rules = HOST_NAME_RULES);

// A batch form; returns the exit code.
int runBatch(Platform& platform, std::span<const std::string> params, const NameRules& rules = HOST_NAME_RULES);

struct BatchCounts {
    size_t converted = 0;
    size_t refused = 0;
    size_t skipped = 0;     // files of walked folders that are no pictures
    size_t notDone = 0;     // an interrupted batch's pictures in flight or not begun
};

// " 37/200 done, 21.5 pictures/s, 0:08 left"; without a rate until the
// first picture is done.
std::string progressText(size_t done, size_t total, double seconds);

// " Done: 198 converted, 2 refused, 5 skipped, 9.3 s", or
// " Interrupted: ..." with the pictures not converted.
std::string summaryText(const BatchCounts& counts, double seconds, bool interrupted);

} // namespace dithra
