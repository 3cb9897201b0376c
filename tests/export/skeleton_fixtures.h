// A small hand-made skeleton for the skin and collider tests: a trunk that bends once, limbs
// thick and thin, a twig, a root and a tube that emitted no ring.
#pragma once

#include <vector>

#include "source/growth/skeleton.h"

namespace app::testing {

struct TubeSketch {
  int parent;
  int depth;
  sylvek::TubeKind kind;
  std::vector<sylvek::Vec3f> centres;
  std::vector<float> radii;
};

constexpr int SKETCH_SIDES = 4;

// Tube by tube (host cm): 0 the trunk, straight up for three segments then turned 45° for
// one; 1 a limb along +x, 5 to 3 thick; 2 a limb 2 thick; 3 a twig on limb 1, 3 then 2
// thick; 4 a root; 5 a limb that emitted no ring.
inline const std::vector<TubeSketch> SKETCH = {
    {-1,
     0,
     sylvek::TubeKind::Branch,
     {{0, 0, 0}, {0, 10, 0}, {0, 20, 0}, {0, 30, 0}, {7.0710678f, 37.0710678f, 0}},
     {10, 9, 8, 7, 6}},
    {0, 1, sylvek::TubeKind::Branch, {{0, 20, 0}, {10, 20, 0}, {20, 20, 0}}, {5, 4, 3}},
    {0, 1, sylvek::TubeKind::Branch, {{0, 25, 0}, {0, 25, 10}}, {2, 1.5f}},
    {1, 2, sylvek::TubeKind::Branch, {{15, 20, 0}, {15, 25, 0}}, {3, 2}},
    {-1, 0, sylvek::TubeKind::Root, {{0, 0, 0}, {10, -5, 0}}, {8, 6}},
    {0, 1, sylvek::TubeKind::Branch, {}, {}},
};

// The capsules of SKETCH with the default radius (a quarter of 10), counted by hand: the
// trunk's two runs, limb 1's one and the twig's first ring alone; limb 2 is too thin, roots
// and ringless tubes get none.
constexpr size_t SKETCH_CAPSULES = 4;

inline sylvek::Skeleton SketchSkeleton() {
  sylvek::Skeleton skeleton;
  int32_t point = 0;
  for (const TubeSketch& sketch : SKETCH) {
    sylvek::Tube tube;
    tube.parent = sketch.parent;
    tube.depth = sketch.depth;
    tube.kind = sketch.kind;
    tube.sides = SKETCH_SIDES;
    tube.segmentCount = static_cast<int32_t>(sketch.centres.size());
    tube.firstPoint = point;
    tube.firstRing = static_cast<int32_t>(skeleton.rings.size());
    tube.ringCount = static_cast<int32_t>(sketch.centres.size());
    for (size_t r = 0; r < sketch.centres.size(); ++r) {
      skeleton.rings.push_back({sketch.centres[r], sketch.radii[r], static_cast<int32_t>(r)});
    }
    point += tube.ringCount * SKETCH_SIDES;
    skeleton.tubes.push_back(tube);
  }
  skeleton.leaves[0] = {{0, 1}, {1, 0}, {3, 0}, {4, 0}};
  return skeleton;
}

}  // namespace app::testing
