// The work a walk would do, known before it runs: how many segment calls and leaf tries.
#pragma once

#include <cstdint>

#include "source/growth/records.h"

namespace sylvek {

// Counts as doubles: they may be astronomically large for settings no one can grow.
struct WalkWork {
  double segments = 0;   // calls that pass the stop conditions
  double leafTries = 0;  // leaf steps' loop turns (branches only)
};

// What the walk over `branch` (with its leaf settings) or `root` would do. The walk's decisions
// depend on the settings and the variation table (in the build seed's order) only, so this needs no
// geometry: it runs in time proportional to the path length times the depth limit.
WalkWork BranchWork(const BranchSystem& branch, float branchSkip, const VariationTable& table);
WalkWork RootWork(const RootSystem& root, float rootSkip, const VariationTable& table);

}  // namespace sylvek
