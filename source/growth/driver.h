// The build driver: first ring, radius profiles, counting pass, mesh, filling pass, bounds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/object.h"
#include "host/polygon.h"
#include "host/tags.h"
#include "source/growth/bounds.h"
#include "source/growth/records.h"
#include "source/growth/skeleton.h"

namespace sylvek {

// Why a build gave no mesh.
enum class BuildFailure {
  None,       // built
  Refused,    // the settings go beyond a capacity, a limit or the work budget
  Cancelled,  // the cancel flag was set during the build
  Internal,   // the host could not allocate, or filling did not emit what counting found
};

// What became of a build: a mesh, or the kind of failure and a reason a user can act on.
struct BuildOutcome {
  BuildFailure failure = BuildFailure::None;
  std::string reason;  // empty when built
  bool Built() const { return failure == BuildFailure::None; }
};

// What a build made. The caller owns the mesh (with its tag) and the instances from then on.
struct BuiltTree {
  host::PolygonObject* mesh = nullptr;  // null when the build failed
  host::BaseTag* uvwTag = nullptr;      // the mesh's UVW tag
  // Counted for the whole mesh, branches and roots; the mesh holds exactly these when built.
  int64_t pointCount = 0;
  int64_t polygonCount = 0;
  // The root system's share, numbered behind all branch points and polygons.
  int64_t rootPointCount = 0;
  int64_t rootPolygonCount = 0;
  Bounds bounds = EMPTY_BOUNDS;  // of the mesh's points; EMPTY_BOUNDS without any
  // The leaf instances, per leaf slot, in creation order.
  std::array<std::vector<host::BaseObject*>, 2> instances;
  // The branch structure, when the input asked for it (else empty); its leaves follow the
  // instance lists entry for entry.
  Skeleton skeleton;
  double countSeconds = 0;  // wall time of counting (and planning the threads' subtrees)
  double fillSeconds = 0;   // wall time of filling and the bounds
};

// Grows the tree of `input` into `tree`, overwriting what it held (whatever that referred to
// stays the caller's; the instance lists keep their storage). On failure the tree has no mesh,
// no instances and EMPTY_BOUNDS. `work`, when given, is where the walks work; the caller may
// read its counters afterwards.
BuildOutcome BuildGeometry(const BuildInput& input, BuiltTree& tree, GrowthState* work = nullptr);

// Why the settings exceed the growth's capacities, or empty when they fit.
std::string CapacityRefusal(const BuildInput& input);

// The leaf sources of a generator: its first two children, null where it has fewer (and both
// null without a generator).
std::array<host::BaseObject*, 2> LeafSourcesOf(const host::BaseObject* generator);

}  // namespace sylvek
