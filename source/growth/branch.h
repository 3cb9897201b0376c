// Branch growth: the trunk and every branch, one walk call per segment.
#pragma once

#include "source/growth/records.h"
#include "source/growth/subtrees.h"

namespace sylvek {

// Grows the segment `call.k` of a branch and everything that grows from it: its continuation,
// its leaves and its forks, over the settings of `state.input`. Counting advances the counters
// exactly as filling does, but writes nothing and makes no leaf instance. With a plan, counting
// records the subtrees at the plan's depth and filling sets them aside (see subtrees.h).
void GrowBranch(GrowthState& state, Pass pass, const GrowthCall& call, SubtreePlan* plan = nullptr);

// Fills a subtree the filling pass set aside, from the counters counting recorded for it.
void FillBranchSubtree(GrowthState& state, SubtreeTask& task);

}  // namespace sylvek
