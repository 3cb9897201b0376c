// Colour conversions between sRGB, as looks and images give colours, and linear light.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace app {

// An sRGB component (0 to 1) in linear light, by the sRGB transfer function.
inline float SrgbToLinear(float c) {
  return c <= 0.04045f
             ? c / 12.92f
             : static_cast<float>(std::pow((static_cast<double>(c) + 0.055) / 1.055, 2.4));
}

// The colour at the 8 bits per component a preset writes ("#rrggbb"): what is made from a
// look depends only on what its preset keeps, so a file's embedded preset rebuilds it exactly.
inline std::array<float, 3> EightBitColor(const std::array<float, 3>& color) {
  std::array<float, 3> stepped;
  for (int k = 0; k < 3; ++k) {
    const double c = std::clamp(static_cast<double>(color[k]), 0.0, 1.0);
    stepped[k] = static_cast<float>(std::lround(c * 255.0)) / 255.0f;
  }
  return stepped;
}

}  // namespace app
