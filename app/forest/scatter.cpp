// Bridson's Poisson-disk scatter on a grid of cells a point each, then an even draw of the
// points wanted.
#include "app/forest/scatter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/forest/random.h"

namespace app {
namespace {

// Tries around each active point before it is retired; Bridson's choice.
constexpr int ATTEMPTS = 30;
constexpr uint64_t SCATTER_STREAM = 1;
// The share of the area's squares of the fill's spacing a filled scatter holds at the least
// (Bridson's fills about 0.65): a sparse forest is filled at the widest spacing that still
// gives its count, far fewer points to make than at its own spacing, and spread more evenly.
constexpr double FILL_SHARE = 0.5;
constexpr uint64_t DRAW_STREAM = 2;

// The grid: cells of side spacing/√2 hold at most one point each.
struct Grid {
  double cell = 1;
  int64_t columns = 1, rows = 1;
  std::vector<int64_t> cells;  // a point's index, or -1

  int64_t Column(double x) const { return std::min(columns - 1, static_cast<int64_t>(x / cell)); }
  int64_t Row(double z) const { return std::min(rows - 1, static_cast<int64_t>(z / cell)); }
};

// Whether (x, z) is at least `spacing` from every point in the grid.
bool Free(const Grid& grid, const std::vector<GroundPoint>& points, double x, double z,
          double spacing) {
  const int64_t c = grid.Column(x), r = grid.Row(z);
  for (int64_t rr = std::max<int64_t>(0, r - 2); rr <= std::min(grid.rows - 1, r + 2); ++rr) {
    for (int64_t cc = std::max<int64_t>(0, c - 2); cc <= std::min(grid.columns - 1, c + 2); ++cc) {
      const int64_t i = grid.cells[static_cast<size_t>(rr * grid.columns + cc)];
      if (i < 0) continue;
      const double dx = points[i].x - x, dz = points[i].z - z;
      if (dx * dx + dz * dz < spacing * spacing) return false;
    }
  }
  return true;
}

// The area filled, corner at the origin.
std::vector<GroundPoint> Fill(double width, double depth, double spacing, uint64_t seed) {
  Grid grid;
  grid.cell = spacing / std::numbers::sqrt2;
  grid.columns = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(width / grid.cell)));
  grid.rows = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(depth / grid.cell)));
  grid.cells.assign(static_cast<size_t>(grid.columns * grid.rows), -1);
  ForestRandom random = StreamOf(seed, 0, SCATTER_STREAM);
  std::vector<GroundPoint> points;
  std::vector<int64_t> active;
  auto add = [&](double x, double z) {
    grid.cells[static_cast<size_t>(grid.Row(z) * grid.columns + grid.Column(x))] =
        static_cast<int64_t>(points.size());
    active.push_back(static_cast<int64_t>(points.size()));
    points.push_back({x, z});
  };
  add(random.Uniform() * width, random.Uniform() * depth);
  while (!active.empty()) {
    const size_t pick = random.Below(active.size());
    const GroundPoint from = points[active[pick]];
    bool placed = false;
    for (int k = 0; k < ATTEMPTS && !placed; ++k) {
      // Evenly over the ring from one to two spacings around it.
      const double angle = 2 * std::numbers::pi * random.Uniform();
      const double radius = spacing * std::sqrt(1 + 3 * random.Uniform());
      const double x = from.x + radius * std::cos(angle), z = from.z + radius * std::sin(angle);
      if (!(x >= 0 && x < width && z >= 0 && z < depth)) continue;
      if (!Free(grid, points, x, z, spacing)) continue;
      add(x, z);
      placed = true;
    }
    if (!placed) {
      active[pick] = active.back();
      active.pop_back();
    }
  }
  return points;
}

}  // namespace

bool ScatterPoints(double width, double depth, double spacing, int64_t count, uint64_t seed,
                   std::vector<GroundPoint>* points, std::string* error) {
  std::vector<GroundPoint> filled;
  if (spacing > 0) {
    const double wide = std::sqrt(FILL_SHARE * width * depth / static_cast<double>(count));
    if (wide > spacing) filled = Fill(width, depth, wide, seed);
    if (static_cast<int64_t>(filled.size()) < count) filled = Fill(width, depth, spacing, seed);
  } else {
    ForestRandom random = StreamOf(seed, 0, SCATTER_STREAM);
    filled.resize(static_cast<size_t>(count));
    for (GroundPoint& p : filled) p = {random.Uniform() * width, random.Uniform() * depth};
  }
  if (static_cast<int64_t>(filled.size()) < count) {
    *error = "spacing: " + std::to_string(spacing) + " m leaves room for " +
             std::to_string(filled.size()) + " trees on the area, not the " +
             std::to_string(count) + " asked for";
    return false;
  }
  // An even draw of `count` (a partial Fisher-Yates shuffle), then back in the order made.
  std::vector<size_t> order(filled.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  ForestRandom random = StreamOf(seed, 0, DRAW_STREAM);
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    std::swap(order[i], order[i + random.Below(order.size() - i)]);
  }
  order.resize(static_cast<size_t>(count));
  std::sort(order.begin(), order.end());
  points->clear();
  points->reserve(order.size());
  for (size_t i : order) points->push_back({filled[i].x - width / 2, filled[i].z - depth / 2});
  return true;
}

}  // namespace app
