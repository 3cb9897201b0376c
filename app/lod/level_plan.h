// How much each level below the tree keeps: the one table of the levels' reductions.
#pragma once

namespace app {

struct LevelPlan {
  int sideDivisor = 2;       // a tube's sides divided by this, at least 3
  float straightCosine = 1;  // a ring between two segments this straight may be skipped
  float twigRadius = 0;      // tubes thinner than this share of the trunk's radius are dropped
  int leafStep = 1;          // every leafStep-th leaf is kept, scaled by its square root
  double triangleShare = 1;  // the level's triangles at most this share of the tree's
};

// The plan of lower level `level` (1 for LOD1); levels past the table take its last row.
const LevelPlan& PlanOfLevel(int level);

// The screen coverage above which level `level` (0 for the tree) shows.
double ScreenCoverageOf(int level, int levels);

}  // namespace app
