// Branch growth: the trunk and every branch, one walk call per segment.
#pragma once

#include "source/growth/records.h"
#include "source/growth/subtrees.h"

namespace sylvek {

// Grows the segment `segmentIndex` of a branch and everything that grows from it: its
// continuation, its leaves and its forks. With countOnly the counters advance exactly as when
// filling, but nothing is written and no leaf instance is made. With childNumber 0 the call only
// reads startRing; otherwise it builds the child's base ring into it.
void GrowBranch(GrowthState& state, bool countOnly, const Frame& frame, Vec3f origin,
                float levelLength, float radiusScale, int32_t sides, int32_t childNumber,
                Vec3f* startRing, int32_t depth, int32_t segmentIndex, SubtreePlan* plan = nullptr);

// Fills a subtree the filling pass set aside, from the counters counting recorded for it.
void FillBranchSubtree(GrowthState& state, SubtreeTask& task);

}  // namespace sylvek
