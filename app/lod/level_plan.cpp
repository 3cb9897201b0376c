// The levels' reductions and screen coverages.
#include "app/lod/level_plan.h"

#include <algorithm>
#include <array>

namespace app {
namespace {

// The shares stay a little under the budgets (40 %, 12 %) so that rounding cannot cross them.
constexpr std::array<LevelPlan, 4> PLANS = {{
    {2, 0.996f, 0.03f, 3, 0.38},
    {4, 0.985f, 0.10f, 10, 0.11},
    {8, 0.96f, 0.20f, 30, 0.035},
    {8, 0.94f, 0.30f, 80, 0.012},
}};

constexpr std::array<double, 5> COVERAGES = {0.5, 0.25, 0.1, 0.05, 0.03};
// Below this share of the screen the tree shows nothing.
constexpr double IMPOSTOR_COVERAGE = 0.02;

}  // namespace

const LevelPlan& PlanOfLevel(int level) {
  return PLANS[static_cast<size_t>(std::clamp(level, 1, static_cast<int>(PLANS.size())) - 1)];
}

double ScreenCoverageOf(int level, int levels) {
  if (level == levels - 1) return IMPOSTOR_COVERAGE;
  return COVERAGES[static_cast<size_t>(std::min(level, static_cast<int>(COVERAGES.size()) - 1))];
}

}  // namespace app
