// The walk's work is known before the walk runs, exactly, and too much of it is refused.
#include "source/growth/budget.h"

#include <gtest/gtest.h>

#include "host/operations.h"
#include "source/growth/driver.h"

namespace sylvek {
namespace {

// Compares the work forecast for a tree with the work a real build records, and checks that a
// build is refused when its forecast of segments, leaf tries or memory is too large. Each test
// takes its settings from Shape, adjusts them where needed and hands them to BuildGeometry with a
// fresh BuiltTree. A refusal has to name its cause in the reason, and after a successful build the
// test owns the mesh and frees it.
BuildInput Shape(bool limitDepth, int levels, int S, int children, int maxDepth, int bare,
                 float skip) {
  BuildInput s;
  for (auto* b : {&s.branch}) {
    b->levels = levels;
    b->segmentsPerLevel = S;
    b->children = children;
    b->maxDepth = maxDepth;
    b->bareLevels = bare;
    b->limitDepth = limitDepth;
    b->sides = 3;
    b->leafCount = 2;
    b->leafSegments = 1;
  }
  s.root.enabled = true;
  s.root.levels = levels;
  s.root.segmentsPerLevel = S;
  s.root.children = children;
  s.root.maxDepth = maxDepth;
  s.root.bareLevels = bare;
  s.root.limitDepth = limitDepth;
  s.variation.branchSkip = s.variation.rootSkip = skip;
  return s;
}

TEST(WalkWork, EqualsTheCallsOfTheWalkOverManyShapes) {
  for (bool limitDepth : {false, true}) {
    for (int levels = 0; levels <= 5; ++levels) {
      for (int S = 1; S <= 3; ++S) {
        for (int children : {0, 1, 3}) {
          for (int maxDepth : {1, 3, 16}) {
            for (float skip : {0.0f, 0.5f}) {
              // Levels start at 0, so a tree without segments is covered too. The forecast is a
              // double but is compared for exact equality, which works because whole numbers of
              // this size are exact in a double.
              const BuildInput s = Shape(limitDepth, levels, S, children, maxDepth, 1, skip);
              const double expected = BranchWork(s.branch, skip, g_variation).segments +
                                      RootWork(s.root, skip, g_variation).segments;
              BuiltTree tree;
              GrowthState work;
              BuildGeometry(s, tree, &work);
              EXPECT_EQ(static_cast<double>(work.segmentCalls), expected)
                  << limitDepth << " " << levels << "x" << S << " children " << children
                  << " depth " << maxDepth << " skip " << skip;
              host::FreeObject(tree.mesh);
            }
          }
        }
      }
    }
  }
}

TEST(WalkWork, HugeChildCountsAreRefusedBeforeAnyWalk) {
  // 40 levels of 40 segments make a path of 1600, which is still an accepted length, so the
  // refusal has to come from the child count, here the largest 32-bit int.
  BuildInput s = Shape(true, 40, 40, 2147483647, 1000, 0, 0);
  s.root.enabled = false;
  BuiltTree tree;
  const BuildOutcome outcome = BuildGeometry(s, tree);
  EXPECT_EQ(outcome.failure, BuildFailure::Refused);
  EXPECT_EQ(tree.mesh, nullptr);
  EXPECT_NE(outcome.reason.find("segments; the limit is 50.0 million"), std::string::npos)
      << outcome.reason;
}

TEST(WalkWork, HugeChildCountsThatKeepNoneCostNoTurnPerChild) {
  // A skip of 1.01 lies above 1, so no child is kept despite the huge count. What remains is 4
  // levels of 4 segments, hence the 16 calls expected below.
  BuildInput s = Shape(true, 4, 4, 2147483647, 16, 0, 1.01f);
  s.root.enabled = false;
  BuiltTree tree;
  GrowthState work;
  const BuildOutcome outcome = BuildGeometry(s, tree, &work);
  EXPECT_TRUE(outcome.Built()) << outcome.reason;
  EXPECT_EQ(work.segmentCalls, 16);  // the trunk alone
  host::FreeObject(tree.mesh);
}

TEST(WalkWork, LeafTriesAreBoundedToo) {
  BuildInput s = Shape(true, 4, 4, 3, 16, 0, 0);
  s.root.enabled = false;
  // Three children per step keep the segment count small, so the leaf count alone drives this
  // refusal. The value still fits in a 32-bit int.
  s.branch.leafCount = 2000000000;
  BuiltTree tree;
  const BuildOutcome outcome = BuildGeometry(s, tree);
  EXPECT_EQ(outcome.failure, BuildFailure::Refused);
  EXPECT_NE(outcome.reason.find("leaf tries"), std::string::npos) << outcome.reason;
}

TEST(WalkWork, TreesLargerThanTheMemoryLimitAreRefusedBeforeTheMesh) {
  BuildInput s = Shape(true, 4, 4, 3, 16, 0, 0);
  s.root.enabled = false;
  // 1e5 bytes is the 0.1 MB quoted in the reason, with a megabyte taken as a million bytes.
  s.limits.maxBytes = 1e5;
  BuiltTree tree;
  const BuildOutcome outcome = BuildGeometry(s, tree);
  EXPECT_EQ(outcome.failure, BuildFailure::Refused);
  EXPECT_EQ(tree.mesh, nullptr);
  EXPECT_NE(outcome.reason.find("MB of memory; the limit is 0.1 MB"), std::string::npos)
      << outcome.reason;
}

}  // namespace
}  // namespace sylvek
