// Thinning a tree's leaves for a lower level.
#include "app/lod/level_leaves.h"

#include <array>
#include <cmath>
#include <vector>

#include "host/ids.h"

namespace app {
namespace {

// The instances of `tree` that reach least and furthest along x, y and z, by their origins.
std::vector<const host::BaseObject*> Extremes(const std::vector<const host::BaseObject*>& leaves) {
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

void AddCopy(const host::BaseObject& leaf, double scale, host::BaseObject& level) {
  auto* copy = new host::BaseObject(host::OBJECT_INSTANCE);
  copy->SetName(leaf.Name());
  copy->SetReferenceObject(leaf.ReferenceObject());
  host::Matrix m = leaf.LocalMatrix();
  for (host::Vector* axis : {&m.v1, &m.v2, &m.v3}) {
    axis->x *= scale;
    axis->y *= scale;
    axis->z *= scale;
  }
  copy->SetMatrix(m);
  copy->InsertUnder(&level);
}

}  // namespace

size_t AddThinnedLeaves(const TreeOutput& tree, int step, host::BaseObject& level) {
  const double scale = std::sqrt(static_cast<double>(step));
  size_t added = 0;
  for (int slot = 0; slot < 2; ++slot) {
    std::vector<const host::BaseObject*> leaves;
    for (const host::BaseObject* o = tree.output->FirstChild(); o; o = o->Next()) {
      if (o->Type() == host::OBJECT_INSTANCE && LeafSlotOf(tree, o) == slot) leaves.push_back(o);
    }
    if (leaves.empty()) continue;
    std::vector<bool> kept(leaves.size(), false);
    for (size_t i = 0; i < leaves.size(); i += static_cast<size_t>(step)) kept[i] = true;
    const std::vector<const host::BaseObject*> extremes = Extremes(leaves);
    for (size_t i = 0; i < leaves.size(); ++i) {
      for (const host::BaseObject* e : extremes) kept[i] = kept[i] || leaves[i] == e;
      if (!kept[i]) continue;
      AddCopy(*leaves[i], scale, level);
      ++added;
    }
  }
  return added;
}

}  // namespace app
