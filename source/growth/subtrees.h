// Subtrees of the walk that can be filled on their own: what counting learns about them, and
// the calls the filling pass sets aside for other threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "source/growth/records.h"

namespace sylvek {

// The counters of a pass at one moment of the walk.
struct PassCounters {
  int64_t points = 0;    // of the system being walked
  int64_t polygons = 0;  // of the system being walked
  int64_t leaves = 0;    // the leaf counter
  std::array<int64_t, 2> slotLeaves{};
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
};

constexpr int32_t MAX_SUBTREE_DEPTH = 4;
constexpr size_t MAX_SUBTREES_PER_DEPTH = 4096;

// Counting records the subtrees of child calls at depths 1 … MAX_SUBTREE_DEPTH (a depth with
// too many is given up); filling defers the child calls at one chosen depth.
struct SubtreePlan {
  enum class Mode { Record, Defer };
  Mode mode = Mode::Record;
  std::array<std::vector<Subtree>, MAX_SUBTREE_DEPTH + 1> recorded;
  std::array<bool, MAX_SUBTREE_DEPTH + 1> givenUp{};
  int32_t deferDepth = 0;  // 0: defer nothing
  size_t nextRecord = 0;
  std::vector<SubtreeTask> tasks;

  // The shallowest depth with at least `wanted` subtrees, else the one with the most; 0 when
  // no depth has more than one.
  int32_t ChooseDepth(size_t wanted) const;
};

}  // namespace sylvek
