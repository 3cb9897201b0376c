// The build driver: first ring, radius profiles, counting pass, mesh, filling pass, bounds.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "host/object.h"
#include "source/growth/records.h"

namespace sylvek {

// Limits a build refuses to go beyond. The defaults are the mesh's own int32 limits, an
// instance count whose host objects stay within a few GiB, and a walk of a few seconds.
struct BuildLimits {
  int64_t maxPoints = INT32_MAX;
  int64_t maxPolygons = INT32_MAX;
  int64_t maxInstances = 5'000'000;
  // Memory the tree's mesh, UVWs and leaf instances may take, in bytes: a tree whose counts
  // fit the mesh can still be far larger than the machine.
  double maxBytes = 4e9;
  // Work of the walk, checked before it runs, so no setting can keep the host busy for long.
  double maxSegments = 50'000'000;
  double maxLeafTries = 50'000'000;
  // Threads the filling pass may use on a large tree; the result is the same bits whatever
  // the number.
  int threads = 1;
  // Set by another thread to stop the build; it then ends without a mesh or leaves.
  const std::atomic<bool>* cancel = nullptr;
};

// What became of a build: a mesh, or the reason there is none.
struct BuildOutcome {
  bool built = false;
  std::string reason;  // empty when built
};

// Builds the tree of the loaded settings into state.branch.mesh (null when refused or when the
// host could not allocate it) and the leaf instances into state.leafSlots, taking the leaf
// sources from the first two children of `generator` (which may be null: no sources). The
// caller has loaded every setting and set the bounds to the empty box.
BuildOutcome BuildGeometry(GrowthState& state, host::BaseObject* generator,
                           const BuildLimits& limits = {});

// Why the settings exceed the growth's capacities, or empty when they fit.
std::string CapacityRefusal(const GrowthState& state);

}  // namespace sylvek
