// The built-in leaves: the blade and the needle card.
#include <cmath>

#include "app/core/leaf_mesh.h"
#include "app/materials/leaf_blade.h"

namespace app {
namespace {

// A leaf of BLADE_ROWS rows from the stem to the tip, each row three points across at
// (−w, 0, w) for w = halfWidth(t), under the same cupping and droop; its UVs are those of
// leaf_blade.h. The blade closes to a point at the stem and tip; the card keeps its width.
template <typename HalfWidth>
host::PolygonObject* RowLeaf(HalfWidth halfWidth, bool pointed) {
  constexpr int ROWS = BLADE_ROWS;
  LeafMesh leaf;
  const auto addRow = [&](double t) {
    const double h = halfWidth(t);
    // Edges lift toward the front (cupped), and the leaf droops back toward its tip.
    const double droop = 0.8 * t * t;
    for (double side : {-1.0, 0.0, 1.0}) {
      leaf.points.push_back({side * h, BLADE_LENGTH * t, droop - 0.25 * h * std::fabs(side)});
    }
  };
  if (pointed) {
    leaf.points.push_back({0, 0, 0});
  } else {
    addRow(0.0);
  }
  for (int k = 1; k < ROWS; ++k) addRow(static_cast<double>(k) / ROWS);
  if (pointed) {
    leaf.points.push_back({0, BLADE_LENGTH, 0.8});
  } else {
    addRow(1.0);
  }
  const auto uv = [&](int32_t point) {
    const host::Vector& p = leaf.points[point];
    return host::Vector{BladeU(p.x), BladeV(p.y), 0};
  };
  // Corners in the host's order, front facing -z: cross(b - a, c - a) points to -z.
  const auto add = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    leaf.polygons.push_back({a, b, c, d});
    leaf.uvs.push_back({uv(a), uv(b), uv(c), uv(d)});
  };
  if (pointed) {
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
  } else {
    const auto row = [](int k, int side) { return 3 * k + side; };
    for (int k = 0; k < ROWS; ++k) {
      add(row(k, 0), row(k + 1, 0), row(k + 1, 1), row(k, 1));
      add(row(k, 1), row(k + 1, 1), row(k + 1, 2), row(k, 2));
    }
  }
  std::string unused;
  return MakeLeaf(leaf, "Leaf", &unused);
}

}  // namespace

host::PolygonObject* BuiltinLeaf(LeafShape shape) {
  if (shape == LeafShape::Needles) {
    return RowLeaf([](double) { return 0.5 * BLADE_WIDTH; }, false);
  }
  return RowLeaf(BladeHalfWidth, true);
}

}  // namespace app
