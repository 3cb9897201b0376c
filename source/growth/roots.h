// Root growth: the optional root system that hangs from the trunk's base.
#pragma once

#include "source/growth/records.h"
#include "source/growth/subtrees.h"

namespace sylvek {

// The segment walk of branch growth over the root settings: the first level is hidden, points
// go through the root mapping behind all branch geometry (numbered from the branch counters),
// and roots carry no leaves.
void GrowRoot(GrowthState& state, Pass pass, const GrowthCall& call, SubtreePlan* plan = nullptr);

// Fills a subtree the filling pass set aside, from the counters counting recorded for it.
void FillRootSubtree(GrowthState& state, SubtreeTask& task);

// (x, y, z) → (−x, (L − y) + O, z) in single precision: a half turn about z and a lift.
Vec3f RootMapping(const RootSystem& root, Vec3f p);

}  // namespace sylvek
