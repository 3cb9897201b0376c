// Merged leaves taken apart again: when every leaf of a merged mesh is one leaf moved, turned and
// scaled, the mesh is that leaf and one placement per copy (what instanced drawing needs).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace app {

// Where one copy of the prototype leaf goes: p' = translation + scale · rotation(p).
struct LeafPlacement {
  std::array<float, 3> translation{0, 0, 0};
  std::array<float, 4> rotation{0, 0, 0, 1};  // quaternion x, y, z, w
  float scale = 1;
};

// The copies of a merged mesh of `positions.size() / (3 * leafVertices)` leaves, each the
// prototype (the first leaf, centred on the origin) placed by one LeafPlacement. Empty when
// some leaf is not such a copy within `tolerance` (a length), or there are fewer than two.
// Fitted on `threads` threads (0: one per core); the placements never depend on them.
struct LeafCopies {
  std::vector<float> prototype;          // leafVertices positions, xyz
  std::array<float, 3> centre{0, 0, 0};  // the first leaf's centre, taken off the prototype
  std::vector<LeafPlacement> placements;
};
LeafCopies LeafCopiesOf(const std::vector<float>& positions, size_t leafVertices, float tolerance,
                        unsigned threads = 1);

// `p` (xyz) placed by `placement`, in single precision.
std::array<float, 3> Placed(const LeafPlacement& placement, const float* p);

}  // namespace app
