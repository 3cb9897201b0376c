// The built-in leaf's blade: its size and outline, shared by its mesh and its texture.
#pragma once

#include <cmath>
#include <numbers>

namespace app {

constexpr double BLADE_LENGTH = 8.0;  // host units from the stem (y = 0) to the tip
constexpr double BLADE_WIDTH = 3.2;   // host units across x at the widest
constexpr int BLADE_ROWS = 10;        // mesh segments from stem to tip

// Half the blade's width at t from 0 (stem) to 1 (tip), widest near 0.4.
inline double BladeHalfWidth(double t) {
  return 1.6 * std::sin(std::numbers::pi * std::pow(t, 0.8));
}

// The leaf's texture coordinates of a point (x, y) of the blade's plane: u across from 0 to 1,
// v from 1 at the stem to 0 at the tip.
inline double BladeU(double x) {
  return 0.5 + x / BLADE_WIDTH;
}
inline double BladeV(double y) {
  return 1.0 - y / BLADE_LENGTH;
}

}  // namespace app
