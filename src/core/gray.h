// The one colour-to-gray rule: weights 2/8, 5/8 and 1/8, truncated.
#pragma once

#include <cstdint>

namespace dithra {

constexpr uint8_t grayOf(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<uint8_t>((2u * red + 5u * green + blue) >> 3);
}

} // namespace dithra
