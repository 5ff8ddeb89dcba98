// The gamma table: 256 gray-to-gray entries built once per run, so that the
// logarithm and the exponential never run per pixel.
#pragma once

#include <cstdint>

namespace dithra {

using GammaTable = uint8_t[256];

// 255 x (level / 255)^(1 / gamma), rounded; levels 0 and 255 stay fixed,
// gamma 0 keeps only pure white.
uint8_t gammaCurve(int level, double gamma);

void buildGammaTable(GammaTable& table, double gamma);

} // namespace dithra
