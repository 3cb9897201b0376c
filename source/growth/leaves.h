// Leaf placement: the leaf instances of one segment near the tips of the paths.
#pragma once

#include "source/growth/records.h"

namespace sylvek {

struct SegmentCall;

// The leaf step of a grown branch segment (`call` holds the bent frame and the leaf point).
// Both passes advance the leaf counter; only the filling pass chooses slots and makes
// instances.
void PlaceLeaves(GrowthState& state, Pass pass, const SegmentCall& call);

// After counting: the leaves of each slot and the slot of the last leaf, from the leaf counter.
void CountLeafChoices(GrowthState& state);

}  // namespace sylvek
