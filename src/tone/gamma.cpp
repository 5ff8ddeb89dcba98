#include "tone/gamma.h"

#include <cmath>

namespace dithra {

namespace {

// Below e^-20 of white a level rounds to 0 anyway; stopping there also
// keeps tiny gammas from forming an exponent the real type cannot hold.
constexpr double DARKEST_EXPONENT = -20.0;

} // namespace

uint8_t gammaCurve(int level, double gamma)
{
    double x = level;
    if (!(x > 0))
        return 0;
    if (gamma == 0)
        return x >= 255 ? 255 : 0;
    if (gamma == 1)
        return static_cast<uint8_t>(level);
    double t = std::log(x / 255.0) / gamma;
    if (!(t > DARKEST_EXPONENT))
        return 0;
    // Positive values: adding a half and truncating rounds halves up.
    return static_cast<uint8_t>(std::floor(255.0 * std::exp(t) + 0.5));
}

void buildGammaTable(GammaTable& table, double gamma)
{
    for (int i = 0; i < 256; ++i)
        table[i] = gammaCurve(i, gamma);
}

} // namespace dithra
