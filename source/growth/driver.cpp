// The build driver.
#include "source/growth/driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/ids.h"
#include "host/operations.h"
#include "source/growth/branch.h"
#include "source/growth/budget.h"
#include "source/growth/profile.h"
#include "source/growth/roots.h"
#include "source/growth/walk.h"

namespace sylvek {
namespace {

std::string PathRefusal(const char* levelsName, int32_t levels, const char* segmentsName,
                        int32_t segments) {
  if (levels < 0) return std::string(levelsName) + " is " + std::to_string(levels) + "; at least 0";
  if (segments < 0) {
    return std::string(segmentsName) + " is " + std::to_string(segments) + "; at least 0";
  }
  const int64_t path = int64_t{levels} * segments;
  if (path <= PATH_CAPACITY) return {};
  return std::string(levelsName) + " × " + segmentsName + " is " + std::to_string(levels) +
         " × " + std::to_string(segments) + " = " + std::to_string(path) + "; at most " +
         std::to_string(PATH_CAPACITY);
}

// 3200000000 as "3.2 billion": counts a user can read at a glance.
std::string Readable(double count) {
  char text[64];
  if (count >= 1e15) {
    std::snprintf(text, sizeof text, "%.3g", count);
  } else if (count >= 1e9) {
    std::snprintf(text, sizeof text, "%.1f billion", count / 1e9);
  } else if (count >= 1e6) {
    std::snprintf(text, sizeof text, "%.1f million", count / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.0f", count);
  }
  return text;
}

std::string CountRefusal(const char* what, double count, double limit) {
  if (count <= limit) return {};
  return std::string("this tree would have ") + Readable(count) + " " + what +
         "; the limit is " + Readable(limit);
}

void TakeLeafSources(GrowthState& state, host::BaseObject* generator) {
  for (LeafSlot& slot : state.leafSlots) slot.source = nullptr;
  host::BaseObject* child = generator ? generator->FirstChild() : nullptr;
  for (LeafSlot& slot : state.leafSlots) {
    if (!child) break;
    slot.source = child;
    child = child->Next();
  }
}

void EmptyInstanceLists(GrowthState& state) {
  for (LeafSlot& slot : state.leafSlots) slot.instances.clear();
}

void ReleaseMesh(BranchSystem& b) {
  host::FreeObject(b.mesh);
  b.mesh = nullptr;
  b.uvwTag = nullptr;
  b.uvw = {};
}

BuildOutcome Refuse(GrowthState& state, host::BaseObject* generator, std::string reason) {
  EmptyInstanceLists(state);
  TakeLeafSources(state, generator);
  state.branch.mesh = nullptr;
  state.branch.uvwTag = nullptr;
  return {false, std::move(reason)};
}

// Both growths over one pass; afterwards the branch counters hold the totals when filling.
void RunPass(GrowthState& state, bool countOnly, Vec3f* ringTemplate) {
  BranchSystem& b = state.branch;
  RootSystem& r = state.root;
  b.pointCount = 0;
  b.polygonCount = 0;
  state.leafCounter = 0;
  state.segmentCalls = 0;
  GrowBranch(state, countOnly, Frame{}, {}, b.length, 1.0f, b.sides, 0, ringTemplate, 0, 0);
  r.pointCount = 0;
  r.polygonCount = 0;
  if (!r.enabled) return;
  GrowRoot(state, countOnly, Frame{}, {}, r.length, 1.0f, b.sides, 0, ringTemplate, 0, 0);
  if (!countOnly) {
    b.pointCount += r.pointCount;
    b.polygonCount += r.polygonCount;
  }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ComputeBounds(BranchSystem& b) {
  const int64_t count = b.pointCount;
  if (count == 0) return;
  b.boundsMin = b.boundsMax = b.points[0];
  for (int64_t i = 1; i < count; ++i) {
    const host::Vector& p = b.points[i];
    if (p.x < b.boundsMin.x) b.boundsMin.x = p.x;
    if (p.y < b.boundsMin.y) b.boundsMin.y = p.y;
    if (p.z < b.boundsMin.z) b.boundsMin.z = p.z;
    if (p.x > b.boundsMax.x) b.boundsMax.x = p.x;
    if (p.y > b.boundsMax.y) b.boundsMax.y = p.y;
    if (p.z > b.boundsMax.z) b.boundsMax.z = p.z;
  }
}

}  // namespace

std::string CapacityRefusal(const GrowthState& state) {
  const BranchSystem& b = state.branch;
  const RootSystem& r = state.root;
  std::string reason = PathRefusal("BRANCH_LEVELS", b.levels, "BRANCH_SEGMENTS",
                                   b.segmentsPerLevel);
  if (reason.empty() && b.sides > RING_CAPACITY) {
    reason = "BRANCH_SIDES is " + std::to_string(b.sides) + "; at most " +
             std::to_string(RING_CAPACITY);
  }
  if (reason.empty() && r.enabled) {
    reason = PathRefusal("ROOT_LEVELS", r.levels, "ROOT_SEGMENTS", r.segmentsPerLevel);
  }
  return reason;
}

BuildOutcome BuildGeometry(GrowthState& state, host::BaseObject* generator,
                           const BuildLimits& limits) {
  BranchSystem& b = state.branch;
  RootSystem& r = state.root;
  if (std::string reason = CapacityRefusal(state); !reason.empty()) {
    return Refuse(state, generator, std::move(reason));
  }

  WalkWork work = BranchWork(b, state.variation.branchSkip);
  if (r.enabled) {
    const WalkWork roots = RootWork(r, state.variation.rootSkip);
    work.segments += roots.segments;
  }
  for (const std::string& reason :
       {CountRefusal("segments", work.segments, limits.maxSegments),
        CountRefusal("leaf tries", work.leafTries, limits.maxLeafTries)}) {
    if (!reason.empty()) return Refuse(state, generator, reason);
  }

  Vec3f ringTemplate[RING_CAPACITY] = {};
  BuildFirstRing(ringTemplate, b.sides, b.radius);
  BuildRadiusProfile(b.radiusProfile, b.levels, b.segmentsPerLevel, b.length, b.lengthRatio,
                     b.radius);
  if (r.enabled) {
    BuildRadiusProfile(r.radiusProfile, r.levels, r.segmentsPerLevel, r.length, r.lengthRatio,
                       r.radius);
  }
  state.callStack.resize(static_cast<size_t>(std::max(
      b.levels * b.segmentsPerLevel, r.enabled ? r.levels * r.segmentsPerLevel : 0)));

  EmptyInstanceLists(state);
  state.leavesPerSlot = {};
  auto start = std::chrono::steady_clock::now();
  RunPass(state, true, ringTemplate);
  state.countSeconds = SecondsSince(start);
  state.fillSeconds = 0;
  const int64_t points = b.pointCount + (r.enabled ? r.pointCount : 0);
  const int64_t polygons = b.polygonCount + (r.enabled ? r.polygonCount : 0);
  for (const std::string& reason :
       {CountRefusal("points", static_cast<double>(points), static_cast<double>(limits.maxPoints)),
        CountRefusal("polygons", static_cast<double>(polygons),
                     static_cast<double>(limits.maxPolygons))}) {
    if (!reason.empty()) return Refuse(state, generator, reason);
  }

  b.mesh = host::AllocatePolygonObject(static_cast<int32_t>(points),
                                       static_cast<int32_t>(polygons));
  b.uvwTag = b.mesh ? host::AttachVariableTag(b.mesh, host::TAG_UVW, static_cast<int32_t>(polygons))
                    : nullptr;
  // A mesh without its UVW tag would lose the texture; no mesh is the honest answer.
  if (b.mesh && !b.uvwTag) ReleaseMesh(b);
  TakeLeafSources(state, generator);
  if (!b.mesh) {
    return {false, "the host could not allocate a mesh of " + std::to_string(points) +
                       " points and " + std::to_string(polygons) + " polygons"};
  }
  int64_t instances = 0;
  for (size_t s = 0; s < state.leafSlots.size(); ++s) {
    if (state.leafSlots[s].source) instances += state.leavesPerSlot[s];
  }
  if (std::string reason = CountRefusal("leaf instances", static_cast<double>(instances),
                                        static_cast<double>(limits.maxInstances));
      !reason.empty()) {
    ReleaseMesh(b);
    return {false, reason};
  }

  b.points = static_cast<host::Vector*>(host::DataArray(b.mesh, host::DATA_POINTS));
  b.polygons = static_cast<host::Polygon*>(host::DataArray(b.mesh, host::DATA_POLYGONS));
  b.uvw = host::UVWWriteHandle(b.uvwTag);
  start = std::chrono::steady_clock::now();
  RunPass(state, false, ringTemplate);
  ComputeBounds(b);
  state.fillSeconds = SecondsSince(start);
  return {true, {}};
}

}  // namespace sylvek
