// The build driver.
#include "source/growth/driver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "host/ids.h"
#include "host/operations.h"
#include "host/thread_pool.h"
#include "source/growth/bounds.h"
#include "source/growth/branch.h"
#include "source/growth/budget.h"
#include "source/growth/leaves.h"
#include "source/growth/profile.h"
#include "source/growth/roots.h"
#include "source/growth/subtrees.h"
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
  return std::string(levelsName) + " × " + segmentsName + " is " + std::to_string(levels) + " × " +
         std::to_string(segments) + " = " + std::to_string(path) + "; at most " +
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
  return std::string("this tree would have ") + Readable(count) + " " + what + "; the limit is " +
         Readable(limit);
}

// About what one leaf instance costs the host: the object, its container and its name.
constexpr double INSTANCE_BYTES = 512;

// What the host will hold for the tree: the mesh with its UVWs, and the leaf instances.
double MemoryOf(int64_t points, int64_t polygons, int64_t instances) {
  return static_cast<double>(points) * sizeof(host::Vector) +
         static_cast<double>(polygons) * (sizeof(host::Polygon) + sizeof(host::UVWStruct)) +
         static_cast<double>(instances) * INSTANCE_BYTES;
}

std::string ReadableBytes(double bytes) {
  char text[32];
  if (bytes >= 1e9) {
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  }
  return text;
}

std::string BytesRefusal(double bytes, double limit) {
  if (bytes <= limit) return {};
  return "this tree would need " + ReadableBytes(bytes) + " of memory; the limit is " +
         ReadableBytes(limit);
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

constexpr const char* CANCELLED = "the build was cancelled";

struct PassPlans {
  SubtreePlan branch;
  SubtreePlan root;
};

// Below this many points one thread fills faster than several start.
constexpr int64_t PARALLEL_MIN_POINTS = 65536;

// Both growths over one pass; afterwards the branch counters hold the totals when filling.
// `rootBase` receives the branch totals the root geometry follows.
void RunPass(GrowthState& state, bool countOnly, Vec3f* ringTemplate, PassPlans* plans,
             PassCounters* rootBase = nullptr) {
  BranchSystem& b = state.branch;
  RootSystem& r = state.root;
  b.pointCount = 0;
  b.polygonCount = 0;
  state.leafCounter = 0;
  state.segmentCalls = 0;
  GrowBranch(state, countOnly, Frame{}, {}, b.length, 1.0f, b.sides, 0, ringTemplate, 0, 0,
             plans ? &plans->branch : nullptr);
  r.pointCount = 0;
  r.polygonCount = 0;
  if (rootBase) *rootBase = {b.pointCount, b.polygonCount, 0, 0};
  if (!r.enabled) return;
  GrowRoot(state, countOnly, Frame{}, {}, r.length, 1.0f, b.sides, 0, ringTemplate, 0, 0,
           plans ? &plans->root : nullptr);
  if (!countOnly) {
    b.pointCount += r.pointCount;
    b.polygonCount += r.polygonCount;
  }
}

// A thread's own copy of the build state, writing into the same mesh.
GrowthState WorkerState(const GrowthState& state) {
  GrowthState worker;
  worker.branch = state.branch;
  worker.root = state.root;
  worker.variation = state.variation;
  worker.cancel = state.cancel;
  for (size_t s = 0; s < 2; ++s) worker.leafSlots[s].source = state.leafSlots[s].source;
  return worker;
}

// True when the subtree emitted exactly what counting found for it.
bool FillTask(GrowthState& worker, SubtreeTask& task, bool root, const PassCounters& rootBase) {
  if (worker.cancelled) return true;
  const PassCounters& start = task.subtree.start;
  for (LeafSlot& slot : worker.leafSlots) slot.instances.clear();
  worker.leafCounter = start.leaves;
  if (root) {
    worker.branch.pointCount = rootBase.points;
    worker.branch.polygonCount = rootBase.polygons;
    worker.root.pointCount = start.points;
    worker.root.polygonCount = start.polygons;
    FillRootSubtree(worker, task);
  } else {
    worker.branch.pointCount = start.points;
    worker.branch.polygonCount = start.polygons;
    FillBranchSubtree(worker, task);
  }
  for (size_t s = 0; s < 2; ++s) task.instances[s] = std::move(worker.leafSlots[s].instances);
  const PassCounters& end = task.subtree.end;
  const int64_t points = root ? worker.root.pointCount : worker.branch.pointCount;
  const int64_t polygons = root ? worker.root.polygonCount : worker.branch.polygonCount;
  return worker.cancelled || (points == end.points && polygons == end.polygons);
}

// The set-aside subtrees of both growths, on up to `threads` threads taking them in turn, each
// with its own copy of the build state; true when each emitted what counting found.
bool FillTasks(GrowthState& state, PassPlans& plans, int threads, const PassCounters& rootBase) {
  const size_t branchTasks = plans.branch.tasks.size();
  const size_t total = branchTasks + plans.root.tasks.size();
  std::atomic<size_t> next{0};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> whole{true};
  auto work = [&] {
    GrowthState worker = WorkerState(state);
    for (size_t t; (t = next.fetch_add(1)) < total;) {
      const bool root = t >= branchTasks;
      if (!FillTask(worker, root ? plans.root.tasks[t - branchTasks] : plans.branch.tasks[t],
                    root, rootBase)) {
        whole = false;
      }
    }
    if (worker.cancelled) cancelled = true;
  };
  host::RunOnThreads(static_cast<unsigned>(std::min<size_t>(static_cast<size_t>(threads), total)),
                     work);
  if (cancelled) state.cancelled = true;
  return whole;
}

// Puts each task's instances where the serial walk would have made them.
void MergeInstances(GrowthState& state, std::vector<SubtreeTask>& tasks) {
  for (size_t s = 0; s < 2; ++s) {
    std::vector<host::BaseObject*>& own = state.leafSlots[s].instances;
    size_t total = own.size();
    for (const SubtreeTask& task : tasks) total += task.instances[s].size();
    if (total == own.size()) continue;
    std::vector<host::BaseObject*> merged;
    merged.reserve(total);
    size_t taken = 0;
    for (SubtreeTask& task : tasks) {
      merged.insert(merged.end(), own.begin() + static_cast<std::ptrdiff_t>(taken),
                    own.begin() + static_cast<std::ptrdiff_t>(task.instancesAt[s]));
      taken = task.instancesAt[s];
      merged.insert(merged.end(), task.instances[s].begin(), task.instances[s].end());
    }
    merged.insert(merged.end(), own.begin() + static_cast<std::ptrdiff_t>(taken), own.end());
    own = std::move(merged);
  }
}

bool FillsInParallel(const GrowthState& state, int threads) {
  return threads > 1 && state.branch.pointCount + (state.root.enabled ? state.root.pointCount : 0) >=
                            PARALLEL_MIN_POINTS;
}

// Counting again, recording the subtrees at the shallowest depth that has enough of them for
// `threads` (else the depth with the most). Each pass walks only the calls above that depth.
void PlanSubtrees(GrowthState& state, Vec3f* ringTemplate, PassPlans& plans, int threads) {
  const size_t wanted = static_cast<size_t>(threads) * 16;
  PassPlans best;
  std::array<bool, 2> settled{false, !state.root.enabled};
  for (int32_t depth = 1; depth <= MAX_SUBTREE_DEPTH && !(settled[0] && settled[1]); ++depth) {
    // A settled system is walked from its memo alone.
    PassPlans trial;
    trial.branch.depth = settled[0] ? 0 : depth;
    trial.root.depth = settled[1] || !state.root.enabled ? 0 : depth;
    RunPass(state, true, ringTemplate, &trial);
    SubtreePlan* kept[] = {&best.branch, &best.root};
    SubtreePlan* tried[] = {&trial.branch, &trial.root};
    for (size_t s = 0; s < 2; ++s) {
      if (settled[s]) continue;
      // Deeper there are only more subtrees (too many) or none at all.
      if (tried[s]->givenUp || tried[s]->recorded.empty()) {
        settled[s] = true;
        continue;
      }
      if (!tried[s]->Usable()) continue;
      if (!kept[s]->Usable() || tried[s]->recorded.size() > kept[s]->recorded.size()) {
        *kept[s] = std::move(*tried[s]);
      }
      settled[s] = kept[s]->recorded.size() >= wanted;
    }
  }
  for (SubtreePlan* plan : {&best.branch, &best.root}) {
    if (!plan->Usable()) *plan = {};
    plan->mode = SubtreePlan::Mode::Defer;
  }
  plans = std::move(best);
}

// The filling pass, with the large subtrees on several threads when planned. False when a
// subtree did not emit what counting found for it.
bool Fill(GrowthState& state, Vec3f* ringTemplate, PassPlans& plans, int threads) {
  if (!FillsInParallel(state, threads)) {
    RunPass(state, false, ringTemplate, nullptr);
    return true;
  }
  PassCounters rootBase;
  RunPass(state, false, ringTemplate, &plans, &rootBase);
  const bool whole = FillTasks(state, plans, threads, rootBase);
  // Instances of tasks are merged even when cancelled, so all of them are freed together.
  MergeInstances(state, plans.branch.tasks);
  return whole;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Below this many points one thread is quicker than several.
constexpr int64_t PARALLEL_BOUNDS_POINTS = int64_t{1} << 18;

}  // namespace

std::string CapacityRefusal(const GrowthState& state) {
  const BranchSystem& b = state.branch;
  const RootSystem& r = state.root;
  std::string reason =
      PathRefusal("BRANCH_LEVELS", b.levels, "BRANCH_SEGMENTS", b.segmentsPerLevel);
  if (reason.empty() && b.sides > RING_CAPACITY) {
    reason =
        "BRANCH_SIDES is " + std::to_string(b.sides) + "; at most " + std::to_string(RING_CAPACITY);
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
  state.cancel = limits.cancel;
  state.cancelled = false;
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
  state.callStack.resize(static_cast<size_t>(
      std::max(b.levels * b.segmentsPerLevel, r.enabled ? r.levels * r.segmentsPerLevel : 0)));

  EmptyInstanceLists(state);
  auto start = std::chrono::steady_clock::now();
  RunPass(state, true, ringTemplate, nullptr);
  CountLeafChoices(state);
  const int32_t lastChoice = state.leafChoice;
  PassPlans plans;
  if (!state.cancelled && FillsInParallel(state, limits.threads)) {
    PlanSubtrees(state, ringTemplate, plans, limits.threads);
  }
  state.countSeconds = SecondsSince(start);
  if (state.cancelled) return Refuse(state, generator, CANCELLED);
  state.fillSeconds = 0;
  const int64_t points = b.pointCount + (r.enabled ? r.pointCount : 0);
  const int64_t polygons = b.polygonCount + (r.enabled ? r.polygonCount : 0);
  for (const std::string& reason :
       {CountRefusal("points", static_cast<double>(points), static_cast<double>(limits.maxPoints)),
        CountRefusal("polygons", static_cast<double>(polygons),
                     static_cast<double>(limits.maxPolygons))}) {
    if (!reason.empty()) return Refuse(state, generator, reason);
  }

  // The sources are taken after the mesh is made, but which slots will have one is known now.
  int64_t instances = 0;
  const host::BaseObject* child = generator ? generator->FirstChild() : nullptr;
  for (size_t slot = 0; slot < state.leafSlots.size() && child; ++slot, child = child->Next()) {
    instances += state.leavesPerSlot[slot];
  }
  const double bytes = MemoryOf(points, polygons, instances);
  for (const std::string& reason : {CountRefusal("leaf instances", static_cast<double>(instances),
                                                 static_cast<double>(limits.maxInstances)),
                                    BytesRefusal(bytes, limits.maxBytes)}) {
    if (!reason.empty()) return Refuse(state, generator, reason);
  }

  b.mesh =
      host::AllocatePolygonObject(static_cast<int32_t>(points), static_cast<int32_t>(polygons));
  b.uvwTag = b.mesh ? host::AttachVariableTag(b.mesh, host::TAG_UVW, static_cast<int32_t>(polygons))
                    : nullptr;
  // A mesh without its UVW tag would lose the texture; no mesh is the honest answer.
  if (b.mesh && !b.uvwTag) ReleaseMesh(b);
  TakeLeafSources(state, generator);
  if (!b.mesh) {
    return {false, "the host could not allocate a mesh of " + std::to_string(points) +
                       " points and " + std::to_string(polygons) + " polygons"};
  }

  b.points = static_cast<host::Vector*>(host::DataArray(b.mesh, host::DATA_POINTS));
  b.polygons = static_cast<host::Polygon*>(host::DataArray(b.mesh, host::DATA_POLYGONS));
  b.uvw = host::UVWWriteHandle(b.uvwTag);
  start = std::chrono::steady_clock::now();
  // The settings may have changed since the last build.
  state.leafFrames = {};
  b.childTurns = {};
  r.childTurns = {};
  const bool whole = Fill(state, ringTemplate, plans, limits.threads);
  state.leafChoice = lastChoice;
  // Counting and filling walk differently (counting takes subtrees from a memo): a mesh that
  // is not exactly what was counted is not handed out.
  const bool counted = whole && b.pointCount == points && b.polygonCount == polygons;
  if (state.cancelled || !counted) {
    ReleaseMesh(b);
    for (LeafSlot& slot : state.leafSlots) {
      for (host::BaseObject* instance : slot.instances) host::FreeObject(instance);
      slot.instances.clear();
    }
    if (state.cancelled) return {false, CANCELLED};
    return {false, "internal error: the filling pass did not emit the " + std::to_string(points) +
                       " points and " + std::to_string(polygons) + " polygons it counted"};
  }
  if (b.pointCount > 0) {
    const int threads = b.pointCount >= PARALLEL_BOUNDS_POINTS ? limits.threads : 1;
    const Bounds box = BoundsOf(b.points, b.pointCount, threads);
    b.boundsMin = box.min;
    b.boundsMax = box.max;
  }
  state.fillSeconds = SecondsSince(start);
  return {true, {}};
}

}  // namespace sylvek
