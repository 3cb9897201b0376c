// Blue-noise positions on a rectangle: no two closer than a spacing, spread evenly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct GroundPoint {
  double x = 0, z = 0;
};

// `count` points on [-width/2, width/2] × [-depth/2, depth/2], no two closer than `spacing`
// (0: uniform, any distance), the same for the same arguments. A Poisson-disk scatter
// (Bridson's) fills the area first, at the widest spacing at or above `spacing` that still
// gives `count` points; `count` of its points are then drawn evenly, kept in the order made. False
// with the reason when the scatter filled the area with fewer.
bool ScatterPoints(double width, double depth, double spacing, int64_t count, uint64_t seed,
                   std::vector<GroundPoint>* points, std::string* error);

}  // namespace app
