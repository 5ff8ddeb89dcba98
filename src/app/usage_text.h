// The two usage texts: Japanese without parameters, English with -e.
#pragma once

#include "common/platform.h"

namespace dithra {

void printUsageJapanese(Platform& platform);
void printUsageEnglish(Platform& platform);

} // namespace dithra
