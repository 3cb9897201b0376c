// Thinning a tree's leaves for a lower level.
#include "app/lod/level_leaves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "host/ids.h"
#include "host/polygon.h"

namespace app {
namespace {

// The instances of `tree` that reach least and furthest along x, y and z, by their origins.
std::vector<const host::BaseObject*> Extremes(const std::vector<const host::BaseObject*>& leaves) {
  // Slots 2k and 2k + 1 hold the least and the greatest along axis k. The comparisons are strict,
  // so of equal leaves the first wins, and one leaf may fill several slots: a single leaf fills
  // all six.
  std::array<const host::BaseObject*, 6> best{};
  for (const host::BaseObject* o : leaves) {
    const host::Vector p = o->LocalMatrix().offset;
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      auto at = [&](const host::BaseObject* b, int axis) {
        const host::Vector q = b->LocalMatrix().offset;
        return axis == 0 ? q.x : axis == 1 ? q.y : q.z;
      };
      if (!best[2 * k] || c[k] < at(best[2 * k], k)) best[2 * k] = o;
      if (!best[2 * k + 1] || c[k] > at(best[2 * k + 1], k)) best[2 * k + 1] = o;
    }
  }
  return {best.begin(), best.end()};
}

double Coordinate(const host::Vector& v, int axis) {
  return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The point `p` of a leaf source placed by `m` without its offset.
host::Vector Turned(const host::Matrix& m, const host::Vector& p) {
  // v1, v2 and v3 are where the source's x, y and z axes land, scale included; a caller that needs
  // the placed point adds the offset itself.
  return {p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x, p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y,
          p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z};
}

// The largest scale up to `scale` at which the leaf placed by `m` stays within `bounds`; the
// leaf itself (scale 1) is within them already.
double ScaleWithin(const host::PolygonObject& source, const host::Matrix& m, double scale,
                   const HostBox& bounds) {
  // Scaling by s moves a point to o + s·d on each axis, so s may be at most (max − o) / d for a
  // positive d. With o = 4, d = 2 and max = 7 the limit is 1.5. For a negative d the same holds
  // with min, both differences being negative, and a zero d sets no limit.
  for (int32_t i = 0; i < source.PointCount(); ++i) {
    const host::Vector d = Turned(m, source.Points()[i]);
    for (int k = 0; k < 3; ++k) {
      const double o = Coordinate(m.offset, k), dk = Coordinate(d, k);
      if (dk > 0) scale = std::min(scale, (Coordinate(bounds.max, k) - o) / dk);
      if (dk < 0) scale = std::min(scale, (Coordinate(bounds.min, k) - o) / dk);
    }
  }
  // A leaf that touches the bounds has a limit of 1, which rounding can push just below; the leaf
  // is never made smaller than it was.
  return std::max(scale, 1.0);
}

// Makes a new instance of the leaf's own source under `level`. The reference object must be a
// polygon object, as the cast doesn't check it; the caller picks its leaves by LeafSlotOf.
void AddCopy(const host::BaseObject& leaf, double step, const HostBox& bounds,
             host::BaseObject& level) {
  auto* copy = new host::BaseObject(host::OBJECT_INSTANCE);
  copy->SetName(leaf.Name());
  copy->SetReferenceObject(leaf.ReferenceObject());
  host::Matrix m = leaf.LocalMatrix();
  const auto& source = static_cast<const host::PolygonObject&>(*leaf.ReferenceObject());
  const double scale = ScaleWithin(source, m, step, bounds);
  // Only the axes are scaled. The offset stays, so the leaf grows about its own origin.
  for (host::Vector* axis : {&m.v1, &m.v2, &m.v3}) {
    axis->x *= scale;
    axis->y *= scale;
    axis->z *= scale;
  }
  copy->SetMatrix(m);
  copy->InsertUnder(&level);
}

}  // namespace

// Walks the direct children of the output and places their points by each child's own matrix. The
// box starts inverted, so the first point sets both ends; a tree without points returns it still
// inverted, min at +infinity and max at -infinity.
HostBox ShownBox(const TreeOutput& tree) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  HostBox box{{INF, INF, INF}, {-INF, -INF, -INF}};
  auto add = [&box](const host::Vector& p) {
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
  };
  for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
       o = o->Next()) {
    const host::PolygonObject* points = nullptr;
    if (o->Type() == host::OBJECT_POLYGON) {
      points = static_cast<const host::PolygonObject*>(o);
    } else if (const int slot = LeafSlotOf(tree, o); slot >= 0) {
      // An instance has no points of its own: those of its slot's source are placed by the
      // instance's matrix.
      points = tree.leafSources[static_cast<size_t>(slot)];
    }
    if (!points) continue;
    const host::Matrix m = o->LocalMatrix();
    for (int32_t i = 0; i < points->PointCount(); ++i) {
      const host::Vector d = Turned(m, points->Points()[i]);
      add({m.offset.x + d.x, m.offset.y + d.y, m.offset.z + d.z});
    }
  }
  return box;
}

// Needs an output and a step of at least 1, as the step is also the stride of the loop that picks
// leaves.
size_t AddThinnedLeaves(const TreeOutput& tree, int step, const HostBox& bounds,
                        host::BaseObject& level) {
  // Area grows with the square of the scale: at step 4 a quarter of the leaves remain, each up to
  // twice as long and wide.
  const double scale = std::sqrt(static_cast<double>(step));
  size_t added = 0;
  for (int slot = 0; slot < 2; ++slot) {
    std::vector<const host::BaseObject*> leaves;
    for (const host::BaseObject* o = tree.output->FirstChild(); o; o = o->Next()) {
      if (o->Type() == host::OBJECT_INSTANCE && LeafSlotOf(tree, o) == slot) leaves.push_back(o);
    }
    if (leaves.empty()) continue;
    std::vector<bool> kept(leaves.size(), false);
    // Ten leaves at step 3 keep 0, 3, 6 and 9. The count starts anew for each slot, so both kinds
    // of leaf are thinned alike.
    for (size_t i = 0; i < leaves.size(); i += static_cast<size_t>(step)) kept[i] = true;
    const std::vector<const host::BaseObject*> extremes = Extremes(leaves);
    for (size_t i = 0; i < leaves.size(); ++i) {
      // Marking flags instead of adding the extremes separately keeps a leaf that is both a
      // step-th one and an extreme from being added twice. At most six leaves per slot come on top
      // of the stride.
      for (const host::BaseObject* e : extremes) kept[i] = kept[i] || leaves[i] == e;
      if (!kept[i]) continue;
      AddCopy(*leaves[i], scale, bounds, level);
      ++added;
    }
  }
  return added;
}

}  // namespace app
