// What every run must look like from the outside, for the fuzz targets.
#pragma once

#include "common/memory_platform.h"

#include <set>
#include <string>
#include <vector>

namespace dithra::fuzz {

// Runs dithra over platform and aborts with a reason on standard error
// when the outcome breaks a rule that holds for any input.
void runAndCheck(MemoryPlatform& platform, const std::vector<std::string>& params);

} // namespace dithra::fuzz
