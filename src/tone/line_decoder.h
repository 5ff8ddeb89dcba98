// One stored line to one gamma-corrected gray level per source pixel.
#pragma once

#include "common/settings.h"
#include "tone/gamma.h"

#include <cstdint>

namespace dithra {

// 1- and 4-bit lines decode in whole bytes: the filler bits of the last byte
// give gray levels too, past srcWidth. Other positions of grayLine keep what
// they held.
void decodeLine(const SourceInfo& source, bool q0Input, const GammaTable& gammaTable,
                const uint8_t* rawLine, uint8_t* grayLine);

} // namespace dithra
