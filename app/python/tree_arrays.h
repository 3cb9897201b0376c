// A built tree as flat arrays, the shape the Python module hands to numpy: the mesh, its UVWs,
// the leaf instances and the skeleton: single precision, but for the UVWs the host holds in double.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/tree_output.h"

namespace app {

// The skeleton of source/growth/skeleton.h, one array per field. Leaves follow the instances
// (leaf i is instance i, whatever its slot), not the per-slot lists of the record.
struct SkeletonArrays {
  std::vector<int32_t> tubeParent, tubeDepth, tubeSides, tubeFirstSegment, tubeSegmentCount,
      tubeFirstPoint, tubeFirstPolygon, tubeFirstRing, tubeRingCount;
  std::vector<uint8_t> tubeKind;  // 0 branch, 1 root
  std::vector<float> ringCentre;  // 3 per ring
  std::vector<float> ringRadius;
  std::vector<int32_t> ringBoundary;
  std::vector<int32_t> leafTube, leafSegment;
};

struct TreeArrays {
  std::vector<float> points;   // 3 per point, host units
  std::vector<int32_t> quads;  // 4 per polygon; a triangle repeats c as d
  std::vector<double> uvw;     // 12 per polygon: u, v, w of corners a, b, c, d
  std::vector<int32_t> leafSlots;
  std::vector<float> leafMatrices;  // 16 per instance, row-major, p' = M [p, 1]
  bool hasSkeleton = false;
  SkeletonArrays skeleton;
};

// The arrays of an evaluated tree; the host's doubles are rounded to float where the
// single-precision growth makes that exact (points, matrices), and UVWs kept as they are. With
// `skeleton`, its arrays too.
TreeArrays ArraysOf(const TreeOutput& tree, bool skeleton);

}  // namespace app
