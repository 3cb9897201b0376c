// The built-in leaf.
#include <cmath>
#include <numbers>

#include "app/core/leaf_mesh.h"

namespace app {
namespace {

// The built-in leaf's outline: half its width at t from 0 (stem) to 1 (tip), widest near 0.4.
double BladeHalfWidth(double t) {
  return 1.6 * std::sin(std::numbers::pi * std::pow(t, 0.8));
}

}  // namespace

host::PolygonObject* BuiltinLeaf() {
  constexpr int ROWS = 10;  // segments from stem to tip
  constexpr double LENGTH = 8.0;
  constexpr double WIDTH = 3.2;
  LeafMesh leaf;
  leaf.points.push_back({0, 0, 0});
  for (int k = 1; k < ROWS; ++k) {
    const double t = static_cast<double>(k) / ROWS;
    const double h = BladeHalfWidth(t);
    // Edges lift toward the front (cupped), and the blade droops back toward its tip.
    const double droop = 0.8 * t * t;
    for (double side : {-1.0, 0.0, 1.0}) {
      leaf.points.push_back({side * h, LENGTH * t, droop - 0.25 * h * std::fabs(side)});
    }
  }
  leaf.points.push_back({0, LENGTH, 0.8});
  const auto uv = [&](int32_t point) {
    const host::Vector& p = leaf.points[point];
    return host::Vector{0.5 + p.x / WIDTH, 1.0 - p.y / LENGTH, 0};
  };
  // Corners in the host's order, front facing -z: cross(b - a, c - a) points to -z.
  const auto add = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    leaf.polygons.push_back({a, b, c, d});
    leaf.uvs.push_back({uv(a), uv(b), uv(c), uv(d)});
  };
  const auto row = [](int k, int side) { return 1 + 3 * (k - 1) + side; };  // side 0, 1, 2
  const int32_t tip = row(ROWS, 0);
  add(0, row(1, 0), row(1, 1), row(1, 1));
  add(0, row(1, 1), row(1, 2), row(1, 2));
  for (int k = 1; k + 1 < ROWS; ++k) {
    add(row(k, 0), row(k + 1, 0), row(k + 1, 1), row(k, 1));
    add(row(k, 1), row(k + 1, 1), row(k + 1, 2), row(k, 2));
  }
  add(row(ROWS - 1, 0), tip, row(ROWS - 1, 1), row(ROWS - 1, 1));
  add(row(ROWS - 1, 1), tip, row(ROWS - 1, 2), row(ROWS - 1, 2));
  std::string unused;
  return MakeLeaf(leaf, "Leaf", &unused);
}

}  // namespace app
