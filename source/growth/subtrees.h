// Subtrees of the walk that can be filled on their own: what counting learns about them, and
// the calls the filling pass sets aside for other threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "source/growth/records.h"
#include "source/growth/skeleton.h"

namespace sylvek {

// The counters of a pass at one moment of the walk.
struct PassCounters {
  int64_t points = 0;    // of the system being walked
  int64_t polygons = 0;  // of the system being walked
  int64_t leaves = 0;    // the leaf counter
  int64_t segmentCalls = 0;
};

// A child call's subtree: everything it emits lies between these two moments.
struct Subtree {
  PassCounters start;
  PassCounters end;
};

// A child call the filling pass did not walk itself: its arguments, its subtree, and where
// its leaf instances go among those of the walk.
struct SubtreeTask {
  CallArguments call;
  Subtree subtree;
  std::array<size_t, 2> instancesAt{};  // sizes of the walk's instance lists when deferred
  std::array<std::vector<host::BaseObject*>, 2> instances;  // made by the task
  SkeletonPiece skeleton;  // recorded by the task, when the build records one
};

constexpr int32_t MAX_SUBTREE_DEPTH = 4;
constexpr size_t MAX_SUBTREES = 4096;

// Counting records the subtrees of the child calls at one depth (given up beyond MAX_SUBTREES);
// filling defers the child calls at that depth, in the same order.
struct SubtreePlan {
  enum class Mode { Record, Defer };
  Mode mode = Mode::Record;
  int32_t depth = 0;  // 0: record and defer nothing
  std::vector<Subtree> recorded;
  bool givenUp = false;
  size_t nextRecord = 0;
  std::vector<SubtreeTask> tasks;

  // Whether filling can hand these subtrees to other threads.
  bool Usable() const { return depth > 0 && !givenUp && recorded.size() > 1; }
};

}  // namespace sylvek
