// The work a walk would do.
#include "source/growth/budget.h"

#include <algorithm>
#include <vector>

#include "source/growth/variation.h"

namespace sylvek {
namespace {

struct WalkShape {
  int32_t levels, segmentsPerLevel, maxDepth, bareLevels, children;
  bool limitDepth;
  float skip;
  int64_t leafFrom;   // first leaf-carrying segment index
  int32_t leafCount;  // tries per leaf-carrying segment; 0 for none
  const VariationTable* table;
};

// Children kept at the fork after segment k: the keep test is periodic in k + i mod 100.
double KeptChildren(const VariationTable& table, int64_t k, int32_t children, float skip) {
  if (children <= 0) return 0;
  const int64_t full = children / 100;
  const int32_t rest = children % 100;
  double kept = 0;
  for (int32_t i = 1; i <= 100; ++i) {
    if (!KeepTest(table, k + i, skip)) continue;
    kept += static_cast<double>(full) + (i <= rest ? 1.0 : 0.0);
  }
  return kept;
}

// Dynamic programme over (segment index, depth) from the tip down, two rows at a time.
WalkWork Estimate(const WalkShape& s) {
  const int64_t N = int64_t{s.levels} * s.segmentsPerLevel;
  if (N <= 0 || s.segmentsPerLevel <= 0) return {};
  // Depth only matters through maxDepth and the bare trunk; without the limit one row will do.
  const int64_t depths = s.limitDepth ? std::clamp<int64_t>(s.maxDepth, 0, N + 1) : 1;
  if (depths == 0) return {};
  std::vector<WalkWork> next(static_cast<size_t>(depths + 1)), here(next.size());
  for (int64_t k = N - 1; k >= 0; --k) {
    const bool continues = s.limitDepth || k % s.segmentsPerLevel != s.segmentsPerLevel - 1;
    const bool endsLevel = (k + 1) % s.segmentsPerLevel == 0;
    const double kept = endsLevel ? KeptChildren(*s.table, k, s.children, s.skip) : 0;
    const double leaves = k >= s.leafFrom ? s.leafCount : 0;
    for (int64_t d = 0; d < depths; ++d) {
      const bool bare = s.limitDepth && d == 0 && k < int64_t{s.bareLevels} * s.segmentsPerLevel;
      WalkWork w{1, leaves};
      if (continues) {
        w.segments += next[d].segments;
        w.leafTries += next[d].leafTries;
      }
      if (endsLevel && !bare) {
        const WalkWork& child = s.limitDepth ? next[d + 1] : next[d];
        w.segments += kept * child.segments;
        w.leafTries += kept * child.leafTries;
      }
      here[d] = w;
    }
    here[depths] = {};  // calls at the depth limit do nothing
    std::swap(here, next);
  }
  return next[0];
}

}  // namespace

WalkWork BranchWork(const BranchSystem& b, float branchSkip, const VariationTable& table) {
  const int64_t N = int64_t{b.levels} * b.segmentsPerLevel;
  return Estimate({b.levels, b.segmentsPerLevel, b.maxDepth, b.bareLevels, b.children, b.limitDepth,
                   branchSkip, N - b.leafSegments - 1, std::max(0, b.leafCount), &table});
}

WalkWork RootWork(const RootSystem& r, float rootSkip, const VariationTable& table) {
  return Estimate({r.levels, r.segmentsPerLevel, r.maxDepth, r.bareLevels, r.children, r.limitDepth,
                   rootSkip, INT64_MAX, 0, &table});
}

}  // namespace sylvek
