// The build driver.
#include "source/growth/driver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <stdexcept>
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

struct PassPlans {
  SubtreePlan branch;
  SubtreePlan root;
};

// Below this many points one thread fills faster than several start.
constexpr int64_t PARALLEL_MIN_POINTS = 65536;

// The first call of a growth: the identity frame at the origin, the first ring as start ring.
GrowthCall FirstCall(float length, int32_t sides, Vec3f* ringTemplate) {
  return {{Frame{}, {}, length, 1.0f, sides, 0, 0, 0}, ringTemplate};
}

// Both growths over one pass; afterwards the branch counters hold the totals when filling.
// `rootBase` receives the branch totals the root geometry follows.
void RunPass(GrowthState& state, Pass pass, Vec3f* ringTemplate, PassPlans* plans,
             PassCounters* rootBase = nullptr) {
  const BuildInput& in = *state.input;
  SystemWork& b = state.branch;
  SystemWork& r = state.root;
  b.pointCount = 0;
  b.polygonCount = 0;
  state.leafCounter = 0;
  state.segmentCalls = 0;
  GrowBranch(state, pass, FirstCall(in.branch.length, in.branch.sides, ringTemplate),
             plans ? &plans->branch : nullptr);
  r.pointCount = 0;
  r.polygonCount = 0;
  if (rootBase) *rootBase = {b.pointCount, b.polygonCount, 0, 0};
  if (!in.root.enabled) return;
  GrowRoot(state, pass, FirstCall(in.root.length, in.branch.sides, ringTemplate),
           plans ? &plans->root : nullptr);
  if (pass == Pass::Fill) {
    b.pointCount += r.pointCount;
    b.polygonCount += r.polygonCount;
  }
}

// A thread's own copy of the build state, writing into the same mesh.
GrowthState WorkerState(const GrowthState& state) {
  GrowthState worker;
  worker.input = state.input;
  worker.variation = state.variation;
  worker.branch = state.branch;
  worker.root = state.root;
  worker.mesh = state.mesh;
  return worker;
}

// True when the subtree emitted exactly what counting found for it.
bool FillTask(GrowthState& worker, SubtreeTask& task, bool root, const PassCounters& rootBase) {
  if (worker.cancelled) return true;
  const PassCounters& start = task.subtree.start;
  for (std::vector<host::BaseObject*>& list : worker.instances) list.clear();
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
  for (size_t s = 0; s < 2; ++s) task.instances[s] = std::move(worker.instances[s]);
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
      SubtreeTask& task = root ? plans.root.tasks[t - branchTasks] : plans.branch.tasks[t];
      // Each task records its own piece of the skeleton, joined in walk order afterwards.
      worker.skeleton = state.skeleton ? &task.skeleton.skeleton : nullptr;
      if (!FillTask(worker, task, root, rootBase)) whole = false;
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
    std::vector<host::BaseObject*>& own = state.instances[s];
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

// Puts the skeleton pieces of the tasks, branches' then roots', where the serial walk would
// have recorded them.
void JoinTaskSkeletons(Skeleton& skeleton, const PassPlans& plans) {
  std::vector<const SkeletonPiece*> pieces;
  pieces.reserve(plans.branch.tasks.size() + plans.root.tasks.size());
  for (const SubtreePlan* plan : {&plans.branch, &plans.root}) {
    for (const SubtreeTask& task : plan->tasks) pieces.push_back(&task.skeleton);
  }
  JoinSkeleton(skeleton, pieces);
}

bool FillsInParallel(const GrowthState& state, int threads) {
  const int64_t rootPoints = state.input->root.enabled ? state.root.pointCount : 0;
  return threads > 1 && state.branch.pointCount + rootPoints >= PARALLEL_MIN_POINTS;
}

// Counting again, recording the subtrees at the shallowest depth that has enough of them for
// `threads` (else the depth with the most). Each pass walks only the calls above that depth.
void PlanSubtrees(GrowthState& state, Vec3f* ringTemplate, PassPlans& plans, int threads) {
  const size_t wanted = static_cast<size_t>(threads) * 16;
  PassPlans best;
  const bool roots = state.input->root.enabled;
  std::array<bool, 2> settled{false, !roots};
  for (int32_t depth = 1; depth <= MAX_SUBTREE_DEPTH && !(settled[0] && settled[1]); ++depth) {
    // A settled system is walked from its memo alone.
    PassPlans trial;
    trial.branch.depth = settled[0] ? 0 : depth;
    trial.root.depth = settled[1] || !roots ? 0 : depth;
    RunPass(state, Pass::Count, ringTemplate, &trial);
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
    RunPass(state, Pass::Fill, ringTemplate, nullptr);
    return true;
  }
  PassCounters rootBase;
  RunPass(state, Pass::Fill, ringTemplate, &plans, &rootBase);
  const bool whole = FillTasks(state, plans, threads, rootBase);
  // Instances of tasks are merged even when cancelled, so all of them are freed together.
  MergeInstances(state, plans.branch.tasks);
  if (state.skeleton && !state.cancelled) JoinTaskSkeletons(*state.skeleton, plans);
  return whole;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Below this many points one thread is quicker than several.
constexpr int64_t PARALLEL_BOUNDS_POINTS = int64_t{1} << 18;

constexpr const char* CANCELLED = "the build was cancelled";

BuildOutcome Refused(std::string reason) {
  return {BuildFailure::Refused, std::move(reason)};
}

// A build under way: what it reads, what it makes, where its walks work, and what the
// driver carries from one phase to the next.
struct Build {
  Build(const BuildInput& input, BuiltTree& built, GrowthState& state)
      : in(input), tree(built), work(state) {}

  const BuildInput& in;
  BuiltTree& tree;
  GrowthState& work;
  Vec3f ringTemplate[RING_CAPACITY] = {};  // the trunk's first ring, zero beyond its sides
  PassPlans plans;
  // The leaf counter and choice counting ends with, which filling must leave too.
  int64_t countedLeaves = 0;
  int32_t lastChoice = 0;
  int64_t countedSegments = 0;  // the segment calls counting found
};

// The tree starts empty; its instance lists and skeleton lend their storage to the walks.
void StartBuild(Build& b) {
  std::array<std::vector<host::BaseObject*>, 2> lists = std::move(b.tree.instances);
  Skeleton skeleton = std::move(b.tree.skeleton);
  skeleton.Clear();
  b.tree = BuiltTree{};
  b.tree.skeleton = std::move(skeleton);
  for (size_t s = 0; s < lists.size(); ++s) {
    lists[s].clear();
    b.work.instances[s] = std::move(lists[s]);
  }
  b.work.input = &b.in;
  b.work.variation = VariationTableFor(b.in.variation.seed);
  b.work.cancelled = false;
}

void ReleaseMesh(BuiltTree& tree) {
  host::FreeObject(tree.mesh);
  tree.mesh = nullptr;
  tree.uvwTag = nullptr;
}

// A failed build frees what it made. Either way the instances go to the tree, and the work
// keeps no pointer into the tree or the input.
void FinishBuild(Build& b, bool built) {
  if (!built) {
    ReleaseMesh(b.tree);
    b.tree.skeleton.Clear();
  }
  for (size_t s = 0; s < b.work.instances.size(); ++s) {
    std::vector<host::BaseObject*>& made = b.work.instances[s];
    if (!built) {
      for (host::BaseObject* instance : made) host::FreeObject(instance);
      made.clear();
    }
    b.tree.instances[s] = std::move(made);
    made.clear();
  }
  b.work.mesh = {};
  b.work.input = nullptr;
  b.work.skeleton = nullptr;
}

// Refuses settings beyond the capacities or the work budget, before anything is walked.
BuildOutcome CheckSettings(const BuildInput& in, const VariationTable& table) {
  if (std::string reason = CapacityRefusal(in); !reason.empty()) return Refused(std::move(reason));
  WalkWork work = BranchWork(in.branch, in.variation.branchSkip, table);
  if (in.root.enabled) work.segments += RootWork(in.root, in.variation.rootSkip, table).segments;
  for (const std::string& reason :
       {CountRefusal("segments", work.segments, in.limits.maxSegments),
        CountRefusal("leaf tries", work.leafTries, in.limits.maxLeafTries)}) {
    if (!reason.empty()) return Refused(reason);
  }
  return {};
}

// The first ring, the radius profiles (the root's only when roots grow) and the walk's stack.
void PrepareGrowth(Build& b) {
  const BranchSystem& branch = b.in.branch;
  const RootSystem& root = b.in.root;
  BuildFirstRing(b.ringTemplate, branch.sides, branch.radius);
  BuildRadiusProfile(b.work.branch.radiusProfile, branch.levels, branch.segmentsPerLevel,
                     branch.length, branch.lengthRatio, branch.radius);
  if (root.enabled) {
    BuildRadiusProfile(b.work.root.radiusProfile, root.levels, root.segmentsPerLevel, root.length,
                       root.lengthRatio, root.radius);
  }
  b.work.callStack.resize(
      static_cast<size_t>(std::max(branch.levels * branch.segmentsPerLevel,
                                   root.enabled ? root.levels * root.segmentsPerLevel : 0)));
}

// The counting pass and the leaves of each slot; the tree takes the counts.
void Count(Build& b) {
  GrowthState& w = b.work;
  RunPass(w, Pass::Count, b.ringTemplate, nullptr);
  CountLeafChoices(w);
  b.countedLeaves = w.leafCounter;
  b.lastChoice = w.leafChoice;
  b.countedSegments = w.segmentCalls;
  // Disabled roots count nothing: the pass leaves their counters at 0.
  b.tree.rootPointCount = w.root.pointCount;
  b.tree.rootPolygonCount = w.root.polygonCount;
  b.tree.pointCount = w.branch.pointCount + w.root.pointCount;
  b.tree.polygonCount = w.branch.polygonCount + w.root.polygonCount;
}

// When threads will fill, the subtrees they take, found by counting again.
void Plan(Build& b) {
  const int threads = b.in.limits.threads;
  if (!b.work.cancelled && FillsInParallel(b.work, threads)) {
    PlanSubtrees(b.work, b.ringTemplate, b.plans, threads);
  }
}

// Refuses a counted tree beyond the limits of points, polygons, leaf instances or memory.
BuildOutcome CheckCounts(const Build& b) {
  const BuildLimits& limits = b.in.limits;
  const BuiltTree& t = b.tree;
  int64_t instances = 0;
  for (size_t slot = 0; slot < b.in.leafSources.size(); ++slot) {
    if (b.in.leafSources[slot]) instances += b.work.leavesPerSlot[slot];
  }
  const double bytes = MemoryOf(t.pointCount, t.polygonCount, instances);
  for (const std::string& reason : {CountRefusal("points", static_cast<double>(t.pointCount),
                                                 static_cast<double>(limits.maxPoints)),
                                    CountRefusal("polygons", static_cast<double>(t.polygonCount),
                                                 static_cast<double>(limits.maxPolygons)),
                                    CountRefusal("leaf instances", static_cast<double>(instances),
                                                 static_cast<double>(limits.maxInstances)),
                                    BytesRefusal(bytes, limits.maxBytes)}) {
    if (!reason.empty()) return Refused(reason);
  }
  return {};
}

// Has the host make the mesh and its UVW tag at the counted size, for filling to write whole.
BuildOutcome AllocateMesh(Build& b) {
  BuiltTree& t = b.tree;
  const auto points = static_cast<int32_t>(t.pointCount);
  const auto polygons = static_cast<int32_t>(t.polygonCount);
  // Threads filling side by side fault in the pages of their own ranges as they write them.
  const host::Pages pages = FillsInParallel(b.work, b.in.limits.threads) ? host::Pages::OnFirstWrite
                                                                         : host::Pages::Populated;
  t.mesh = host::AllocatePolygonObject(points, polygons, pages);
  t.uvwTag = t.mesh ? host::AttachVariableTag(t.mesh, host::TAG_UVW, polygons, pages) : nullptr;
  // A mesh without its UVW tag would lose the texture; no mesh is the honest answer.
  if (t.mesh && !t.uvwTag) ReleaseMesh(t);
  if (!t.mesh) {
    return {BuildFailure::Internal, "the host could not allocate a mesh of " +
                                        std::to_string(points) + " points and " +
                                        std::to_string(polygons) + " polygons"};
  }
  b.work.mesh = {static_cast<host::Vector*>(host::DataArray(t.mesh, host::DATA_POINTS)),
                 static_cast<host::Polygon*>(host::DataArray(t.mesh, host::DATA_POLYGONS)),
                 host::UVWWriteHandle(t.uvwTag)};
  return {};
}

// Has the filling pass record the skeleton into the tree, with room for the rings (a ring
// more than its segments per tube at most, a point each at least) and a leaf per instance:
// growing them would copy what was written. The tubes, far fewer, grow as they come: the only
// bound known before filling (a segment each) is far beyond what is written, and such room is
// memory the allocator may hand back and fault in anew on the next build.
void StartSkeleton(Build& b) {
  Skeleton& skeleton = b.tree.skeleton;
  const auto segments = static_cast<size_t>(b.countedSegments);
  skeleton.rings.reserve(std::min(2 * segments, static_cast<size_t>(b.tree.pointCount)));
  for (size_t slot = 0; slot < skeleton.leaves.size(); ++slot) {
    if (b.in.leafSources[slot]) {
      skeleton.leaves[slot].reserve(static_cast<size_t>(b.work.leavesPerSlot[slot]));
    }
  }
  b.work.skeleton = &skeleton;
}

// The filling pass; a cancelled one, or one that did not emit exactly what counting found,
// gives no mesh.
BuildOutcome FillMesh(Build& b) {
  GrowthState& w = b.work;
  // The settings may have changed since the last build.
  w.leafFrames = {};
  w.branch.childTurns = {};
  w.root.childTurns = {};
  if (b.in.skeleton) StartSkeleton(b);
  const bool whole = Fill(w, b.ringTemplate, b.plans, b.in.limits.threads);
  // Without leaf sources a serial fill skips the leaf steps, where a parallel one takes the
  // counted leaves of the subtrees it sets aside: the counters are counting's either way.
  w.leafCounter = b.countedLeaves;
  w.leafChoice = b.lastChoice;
  if (w.cancelled) return {BuildFailure::Cancelled, CANCELLED};
  // Counting and filling walk differently (counting takes subtrees from a memo).
  if (!whole || w.branch.pointCount != b.tree.pointCount ||
      w.branch.polygonCount != b.tree.polygonCount) {
    return {BuildFailure::Internal, "internal error: the filling pass did not emit the " +
                                        std::to_string(b.tree.pointCount) + " points and " +
                                        std::to_string(b.tree.polygonCount) +
                                        " polygons it counted"};
  }
  return {};
}

// The box of the mesh's points; a mesh without points keeps the empty box.
void ComputeBounds(Build& b) {
  const int64_t points = b.tree.pointCount;
  if (points == 0) return;
  const int threads = points >= PARALLEL_BOUNDS_POINTS ? b.in.limits.threads : 1;
  b.tree.bounds = BoundsOf(b.work.mesh.points, points, threads);
}

// The phases in order, up to the first that fails.
BuildOutcome Grow(Build& b) {
  if (BuildOutcome refused = CheckSettings(b.in, b.work.variation); !refused.Built())
    return refused;
  PrepareGrowth(b);
  auto start = std::chrono::steady_clock::now();
  Count(b);
  Plan(b);
  b.tree.countSeconds = SecondsSince(start);
  if (b.work.cancelled) return {BuildFailure::Cancelled, CANCELLED};
  if (BuildOutcome refused = CheckCounts(b); !refused.Built()) return refused;
  if (BuildOutcome failed = AllocateMesh(b); !failed.Built()) return failed;
  start = std::chrono::steady_clock::now();
  if (BuildOutcome failed = FillMesh(b); !failed.Built()) return failed;
  ComputeBounds(b);
  b.tree.fillSeconds = SecondsSince(start);
  return {};
}

}  // namespace

std::string CapacityRefusal(const BuildInput& input) {
  const BranchSystem& b = input.branch;
  const RootSystem& r = input.root;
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

std::array<host::BaseObject*, 2> LeafSourcesOf(const host::BaseObject* generator) {
  std::array<host::BaseObject*, 2> sources{};
  host::BaseObject* child = generator ? generator->FirstChild() : nullptr;
  for (size_t slot = 0; slot < sources.size() && child; ++slot, child = child->Next()) {
    sources[slot] = child;
  }
  return sources;
}

BuildOutcome BuildGeometry(const BuildInput& input, BuiltTree& tree, GrowthState* work) {
  GrowthState own;
  Build b{input, tree, work ? *work : own};
  StartBuild(b);
  BuildOutcome outcome;
  // Nothing may throw into the host: memory that runs out mid-build is a failed build.
  try {
    outcome = Grow(b);
  } catch (const std::bad_alloc&) {
    outcome = {BuildFailure::Internal, "the memory ran out while the tree grew"};
  } catch (const std::exception& e) {
    outcome = {BuildFailure::Internal, std::string("internal error: ") + e.what()};
  }
  FinishBuild(b, outcome.Built());
  return outcome;
}

}  // namespace sylvek
