// The growth records: settings and build state of trunk and branches, roots and leaves.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/object.h"
#include "host/polygon.h"
#include "host/tags.h"
#include "source/growth/variation.h"
#include "source/plugin/parameter_table.h"

namespace sylvek {

struct Skeleton;

constexpr int32_t RING_CAPACITY = 64;
constexpr int32_t PROFILE_CAPACITY = 1602;
// Segments on a full path that a radius profile can hold (PROFILE_CAPACITY less the two tip
// entries).
constexpr int32_t PATH_CAPACITY = PROFILE_CAPACITY - 2;

struct Vec3f {
  float x = 0, y = 0, z = 0;
  friend bool operator==(const Vec3f&, const Vec3f&) = default;
};

// Three axes; axis 1 is the growth direction, axes 0 and 2 span the plane of the rings.
struct Frame {
  Vec3f axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  friend bool operator==(const Frame&, const Frame&) = default;
};

using RadiusProfile = std::array<float, PROFILE_CAPACITY>;

// Frames that depend on a few small numbers alone (a child's turn away from its parent, a
// leaf's frame before it is placed), computed once per filling pass: rows of `perRow` frames
// from row `first`. Emptied before each filling pass, as the settings may have changed.
struct FrameCache {
  int64_t first = 0;
  int64_t perRow = 0;
  std::vector<Frame> frames;
  std::vector<uint8_t> known;
};

// The settings fields below take their module-load values from the parameter table (plain
// constant data, the one place of every parameter's defaults), by the name it loads them under.

// Trunk, branch and leaf settings.
struct BranchSystem {
  int32_t levels = RecordDefault("branch.levels");
  int32_t maxDepth = RecordDefault("branch.maxDepth");
  int32_t bareLevels = RecordDefault("branch.bareLevels");
  int32_t children = RecordDefault("branch.children");
  float tilt = RecordDefault("branch.tilt");
  float twist = RecordDefault("branch.twist");
  float lengthRatio = RecordDefault("branch.lengthRatio");
  float childScale = RecordDefault("branch.childScale");
  float length = RecordDefault("branch.length");
  float radius = RecordDefault("branch.radius");
  float minRadius = RecordDefault("branch.minRadius");
  int32_t sides = RecordDefault("branch.sides");
  int32_t segmentsPerLevel = RecordDefault("branch.segmentsPerLevel");
  float gravity = RecordDefault("branch.gravity");
  int32_t leafAlign = RecordDefault("branch.leafAlign");
  float bendX = RecordDefault("branch.bendX");
  float bendZ = RecordDefault("branch.bendZ");
  int32_t leafRatio = RecordDefault("branch.leafRatio");
  float leafRoll = RecordDefault("branch.leafRoll");
  float leafPitch = RecordDefault("branch.leafPitch");
  float leafSpin = RecordDefault("branch.leafSpin");
  int32_t leafSegments = RecordDefault("branch.leafSegments");
  int32_t leafCount = RecordDefault("branch.leafCount");
  int32_t leafScaleGradient = RecordDefault("branch.leafScaleGradient");
  bool limitDepth = RecordDefault("branch.limitDepth");
  bool outputMesh = RecordDefault("branch.outputMesh");
  bool outputLeaves = RecordDefault("branch.outputLeaves");
};

// Root settings. Roots take their side count from the branch settings.
struct RootSystem {
  int32_t levels = RecordDefault("root.levels");
  int32_t maxDepth = RecordDefault("root.maxDepth");
  int32_t bareLevels = RecordDefault("root.bareLevels");
  int32_t children = RecordDefault("root.children");
  float tilt = RecordDefault("root.tilt");
  float twist = RecordDefault("root.twist");
  float lengthRatio = RecordDefault("root.lengthRatio");
  float childScale = RecordDefault("root.childScale");
  float length = RecordDefault("root.length");
  float radius = RecordDefault("root.radius");
  float minRadius = RecordDefault("root.minRadius");
  float firstTilt = RecordDefault("root.firstTilt");
  int32_t segmentsPerLevel = RecordDefault("root.segmentsPerLevel");
  float gravity = RecordDefault("root.gravity");
  float bendX = RecordDefault("root.bendX");
  float bendZ = RecordDefault("root.bendZ");
  float offset = RecordDefault("root.offset");
  bool limitDepth = RecordDefault("root.limitDepth");
  bool enabled = RecordDefault("root.enabled");
};

// The amounts of variation; 0 means none.
struct VariationAmounts {
  float branchWobble = RecordDefault("variation.branchWobble");
  float branchLengthVariation = RecordDefault("variation.branchLengthVariation");
  float branchTiltVariation = RecordDefault("variation.branchTiltVariation");
  float branchTwistVariation = RecordDefault("variation.branchTwistVariation");
  float branchSkip = RecordDefault("variation.branchSkip");
  float leafRollVariation = RecordDefault("variation.leafRollVariation");
  float leafPitchVariation = RecordDefault("variation.leafPitchVariation");
  float leafSkip = RecordDefault("variation.leafSkip");
  float leafSpinVariation = RecordDefault("variation.leafSpinVariation");
  float rootWobble = RecordDefault("variation.rootWobble");
  float rootLengthVariation = RecordDefault("variation.rootLengthVariation");
  float rootTiltVariation = RecordDefault("variation.rootTiltVariation");
  float rootTwistVariation = RecordDefault("variation.rootTwistVariation");
  float rootSkip = RecordDefault("variation.rootSkip");
  // 0 reads the variation table as it stands; any other seed reads it in that seed's order.
  int32_t seed = RecordDefault("variation.seed");
};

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

// Everything a build reads. The leaf sources and the cancel flag are borrowed for the build
// alone: the build keeps no pointer to them once it returns.
struct BuildInput {
  BranchSystem branch;
  RootSystem root;
  VariationAmounts variation;
  BuildLimits limits;
  // The objects the leaves of slot 0 and slot 1 instance; null: that slot makes no leaf.
  std::array<host::BaseObject*, 2> leafSources{};
  // Whether the filling pass also records the skeleton (see skeleton.h) into the built tree.
  bool skeleton = false;
};

// The arguments of one call of the walk, but its start ring.
struct CallArguments {
  Frame frame;  // as received; bent in place by the segment step
  Vec3f origin;
  float levelLength = 0;
  float radiusScale = 0;
  int32_t sides = 0;
  int32_t childNumber = 0;
  int32_t depth = 0;
  int32_t k = 0;
};

// The two passes of a build: counting advances the counters alone; filling also writes the
// mesh and makes the leaf instances.
enum class Pass : uint8_t { Count, Fill };

// A call of the walk with its start ring: read only when childNumber is 0, otherwise the
// storage the call builds the child's base ring into.
struct GrowthCall : CallArguments {
  Vec3f* startRing = nullptr;
};

// One call of the walk: its arguments, its own end ring and where it is in its work.
struct SegmentCall : GrowthCall {
  enum class Stage : uint8_t { Continue, AfterContinuation, Fork };

  Vec3f next;  // origin + e·A1: where the continuation, the children and the leaves start
  int64_t nextChild = 1;  // 64 bits: it passes a children setting of INT32_MAX
  int32_t record = -1;    // the subtree record counting keeps for this call, or -1
  Stage stage = Stage::Continue;
  int32_t tube = -1;  // kept only while a skeleton is recorded: −1 while hidden
  Vec3f endRing[RING_CAPACITY];
};

// What a build keeps for one system beside its settings: the radius profile it builds from
// them, the emission counters of the pass under way and the child turns computed so far.
struct SystemWork {
  RadiusProfile radiusProfile{};
  // Counted in 64 bits so that a tree too large for the mesh's int32 indices is caught.
  int64_t pointCount = 0;
  int64_t polygonCount = 0;
  FrameCache childTurns;  // by fork segment, then child number
};

// Where the filling pass writes: the arrays of the mesh being filled.
struct MeshTarget {
  host::Vector* points = nullptr;
  host::Polygon* polygons = nullptr;
  host::UVWHandle uvw;
};

// The working state of a build's walks, beside its input. A caller may keep one to reuse its
// storage or to read its counters after a build; once the build returns it holds no pointer
// into the build's output nor into its input.
struct GrowthState {
  const BuildInput* input = nullptr;       // the build under way
  VariationTable variation = g_variation;  // the table in the order of the build's seed
  SystemWork branch;
  SystemWork root;  // filled only when roots are enabled; root geometry follows the branches'
  MeshTarget mesh;
  // The instances the filling pass made, per leaf slot, in creation order.
  std::array<std::vector<host::BaseObject*>, 2> instances;
  int32_t leafChoice = 0;                  // slot of the leaf placed last
  int64_t leafCounter = 0;                 // leaves that passed their keep test so far in the pass
  std::array<int64_t, 2> leavesPerSlot{};  // leaves chosen per slot in the counting pass
  std::vector<SegmentCall> callStack;      // the walk's explicit stack, sized once per build
  FrameCache leafFrames;                   // by segment, then leaf number
  int64_t segmentCalls = 0;                // calls of the last pass that passed the stop conditions
  Skeleton* skeleton = nullptr;            // where the filling pass records, when asked
  bool cancelled = false;                  // a walk saw the cancel request and stopped
};

}  // namespace sylvek
