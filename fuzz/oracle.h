// What every run must look like from the outside, for the fuzz targets.
#pragma once

#include "support/memory_platform.h"

#include <set>
#include <string>
#include <vector>

namespace dithra::fuzz {

// Runs dithra over platform and aborts with a reason on standard error
// when the outcome breaks a rule that holds for any input. Returns the
// exit code.
int runAndCheck(MemoryPlatform& platform, const std::vector<std::string>& params);

// The same for a command that is a batch (app/batch_run.h): every picture
// converted is a valid PCX file, no input is changed, no temporary output
// stays, the console begins with the banner and ends its line.
int runBatchAndCheck(MemoryPlatform& platform, const std::vector<std::string>& params);

// Aborts with rule unless holds.
void require(bool holds, const char* rule, const std::string& console);

} // namespace dithra::fuzz
