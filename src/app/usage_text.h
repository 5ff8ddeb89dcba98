// The two usage texts: Japanese without parameters, English with -e.
#pragma once

#include "core/platform.h"

namespace dithra {

void printUsageJapanese(Platform& platform);
void printUsageEnglish(Platform& platform);

} // namespace dithra
