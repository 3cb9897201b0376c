// Colour conversions between sRGB, as looks and images give colours, and linear light.
#pragma once

#include <cmath>

namespace app {

// An sRGB component (0 to 1) in linear light, by the sRGB transfer function.
inline float SrgbToLinear(float c) {
  return c <= 0.04045f
             ? c / 12.92f
             : static_cast<float>(std::pow((static_cast<double>(c) + 0.055) / 1.055, 2.4));
}

}  // namespace app
