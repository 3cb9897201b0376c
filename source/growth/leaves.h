// Leaf placement: the leaf instances of one segment near the tips of the paths.
#pragma once

#include "source/growth/records.h"

namespace sylvek {

struct SegmentCall;

// The leaf step of a grown branch segment (`call` holds the bent frame and the leaf point).
// Both passes advance the leaf counter; only the filling pass makes instances.
void PlaceLeaves(GrowthState& state, bool countOnly, const SegmentCall& call);

}  // namespace sylvek
