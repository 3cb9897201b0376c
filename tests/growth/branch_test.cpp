// Tests of branch growth: counts, tubes, emission rules, and the mesh it writes.
#include "source/growth/branch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "source/growth/frame.h"
#include "source/growth/profile.h"
#include "source/growth/variation.h"
#include "source/growth/walk.h"
#include "tests/growth/fixtures.h"

namespace sylvek {
namespace {

using test::GrowthTest;
using Setup = std::function<void(BuildInput&)>;

class BranchGrowth : public GrowthTest {};

struct CountCase {
  const char* name;
  Setup setup;
  int64_t points, polygons, tubes;
};

class BranchCounts : public GrowthTest, public testing::WithParamInterface<CountCase> {};

TEST_P(BranchCounts, PointsPolygonsAndTubes) {
  GetParam().setup(input);
  ASSERT_TRUE(Build().Built());
  if (GetParam().points >= 0) {
    EXPECT_EQ(PointCount(), GetParam().points);
    EXPECT_EQ(PolygonCount(), GetParam().polygons);
  }
  EXPECT_EQ(test::TubeCount(test::Strips(Mesh())), GetParam().tubes);
}

const int64_t SIDES = 16;  // the Initial side count; -1 below: not pinned

INSTANTIATE_TEST_SUITE_P(
    Cases, BranchCounts,
    testing::Values(
        CountCase{"Initial", [](BuildInput&) {}, 4544, 3904, 64},
        CountCase{"LimitDepthClear", [](BuildInput& s) { s.branch.limitDepth = false; }, 1985, 1588,
                  40},
        // The trunk forks only past its bare levels; its children fork as usual.
        CountCase{"BareLevels1", [](BuildInput& s) { s.branch.bareLevels = 1; }, -1, -1, 16},
        CountCase{"BareLevels2", [](BuildInput& s) { s.branch.bareLevels = 2; }, -1, -1, 4},
        CountCase{"BareLevelsIgnoredWhenClear",
                  [](BuildInput& s) {
                    s.branch.limitDepth = false;
                    s.branch.bareLevels = 3;
                  },
                  1985, 1588, 40},
        CountCase{"MaxDepth0", [](BuildInput& s) { s.branch.maxDepth = 0; }, 0, 0, 0},
        CountCase{"MaxDepth1", [](BuildInput& s) { s.branch.maxDepth = 1; }, SIDES * 17, SIDES * 16,
                  1},
        CountCase{"MaxDepth2", [](BuildInput& s) { s.branch.maxDepth = 2; }, -1, -1, 10},
        CountCase{"MaxDepthIgnoredWhenClear",
                  [](BuildInput& s) {
                    s.branch.limitDepth = false;
                    s.branch.maxDepth = 1;
                  },
                  1985, 1588, 40},
        CountCase{"Children0", [](BuildInput& s) { s.branch.children = 0; }, SIDES * 17, SIDES * 16,
                  1},
        // With limitDepth clear only the trunk's first level grows.
        CountCase{"Children0Clear",
                  [](BuildInput& s) {
                    s.branch.children = 0;
                    s.branch.limitDepth = false;
                  },
                  SIDES * 5, SIDES * 4, 1},
        CountCase{"Levels0", [](BuildInput& s) { s.branch.levels = 0; }, 0, 0, 0},
        CountCase{"Segments0", [](BuildInput& s) { s.branch.segmentsPerLevel = 0; }, 0, 0, 0},
        // N = 1: start ring, n quadrangles, closing ring; the forked children stop at once.
        CountCase{"OneSegment",
                  [](BuildInput& s) { s.branch.levels = s.branch.segmentsPerLevel = 1; }, 2 * SIDES,
                  SIDES, 1},
        CountCase{"OneSegmentClear",
                  [](BuildInput& s) {
                    s.branch.levels = s.branch.segmentsPerLevel = 1;
                    s.branch.limitDepth = false;
                  },
                  2 * SIDES, SIDES, 1}),
    test::CaseName{});

struct TrunkCase {
  int32_t sides, levels, segments;
};

class TrunkWithoutChildren : public GrowthTest, public testing::WithParamInterface<TrunkCase> {};

// n·(N + 1) points and n·N quadrangles; the base ring is the first ring, the tip one point.
TEST_P(TrunkWithoutChildren, OneTubeFromBaseToTip) {
  const TrunkCase& c = GetParam();
  input.branch.children = 0;
  input.branch.sides = c.sides;
  input.branch.levels = c.levels;
  input.branch.segmentsPerLevel = c.segments;
  ASSERT_TRUE(Build().Built());
  const int64_t N = int64_t{c.levels} * c.segments;
  EXPECT_EQ(PointCount(), c.sides * (N + 1));
  EXPECT_EQ(PolygonCount(), c.sides * N);
  EXPECT_EQ(test::TubeCount(test::Strips(Mesh())), 1);
  Vec3f ring[RING_CAPACITY];
  BuildFirstRing(ring, c.sides, input.branch.radius);
  for (int32_t i = 0; i < c.sides; ++i) {
    EXPECT_EQ(Points()[i], (host::Vector{ring[i].x, ring[i].y, ring[i].z})) << i;
    EXPECT_EQ(Points()[N * c.sides + i], Points()[N * c.sides]) << "tip point " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TrunkWithoutChildren,
                         testing::Values(TrunkCase{16, 4, 4}, TrunkCase{3, 1, 5},
                                         TrunkCase{7, 3, 2}, TrunkCase{64, 2, 3}));

struct MeshCase {
  const char* name;
  Setup setup;
};

class MeshRules : public GrowthTest, public testing::WithParamInterface<MeshCase> {};

// Both passes agree (the mesh was sized by counting, the counters come from filling), every
// polygon is a quadrangle between two rings inside the mesh, the UVWs follow the rule and the
// box is that of the points.
TEST_P(MeshRules, PassesAgreeAndEverythingWrittenFollowsTheRules) {
  GetParam().setup(input);
  auto generator = test::Generator(2);
  ASSERT_TRUE(Build(generator.get()).Built());
  EXPECT_EQ(work.branch.pointCount, PointCount());
  EXPECT_EQ(work.branch.polygonCount, PolygonCount());
  const std::vector<test::Strip> strips = test::Strips(Mesh());
  int64_t covered = 0;
  for (const test::Strip& strip : strips) covered += strip.sides;
  EXPECT_EQ(covered, PolygonCount());
  const auto branchPolygons = static_cast<int32_t>(tree.polygonCount - tree.rootPolygonCount);
  test::ExpectUVWRule(Mesh(), *static_cast<host::UVWTag*>(tree.uvwTag),
                      input.branch.segmentsPerLevel, input.root.segmentsPerLevel, branchPolygons);
  test::ExpectBoundsOfPoints(tree);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MeshRules,
    testing::Values(
        MeshCase{"Initial", [](BuildInput&) {}},
        MeshCase{"LimitDepthClear", [](BuildInput& s) { s.branch.limitDepth = false; }},
        MeshCase{"MinRadius", [](BuildInput& s) { s.branch.minRadius = 3; }},
        MeshCase{"MinRadiusClear",
                 [](BuildInput& s) {
                   s.branch.minRadius = 2;
                   s.branch.limitDepth = false;
                 }},
        MeshCase{"BareLevels", [](BuildInput& s) { s.branch.bareLevels = 2; }},
        MeshCase{"MaxDepth", [](BuildInput& s) { s.branch.maxDepth = 2; }},
        MeshCase{"Skip", [](BuildInput& s) { s.variation.branchSkip = 0.2f; }},
        MeshCase{"NegativeLengthRatio", [](BuildInput& s) { s.branch.lengthRatio = -0.5f; }},
        MeshCase{"NegativeLengthRatioMinRadius",
                 [](BuildInput& s) {
                   s.branch.lengthRatio = -0.5f;
                   s.branch.minRadius = 1.5f;
                 }},
        MeshCase{"Sides0", [](BuildInput& s) { s.branch.sides = 0; }},
        MeshCase{"Sides3", [](BuildInput& s) { s.branch.sides = 3; }},
        MeshCase{"Sides64", [](BuildInput& s) { s.branch.sides = 64; }},
        MeshCase{"OddSides", [](BuildInput& s) { s.branch.sides = 7; }},
        MeshCase{"OneSegment",
                 [](BuildInput& s) { s.branch.levels = s.branch.segmentsPerLevel = 1; }},
        MeshCase{"Levels0", [](BuildInput& s) { s.branch.levels = 0; }},
        MeshCase{"AllLeaves", [](BuildInput& s) { s.branch.leafSegments = 15; }},
        MeshCase{"RootsOn", [](BuildInput& s) { s.root.enabled = true; }},
        MeshCase{"RootsLimitDepthMinRadius",
                 [](BuildInput& s) {
                   s.root.enabled = true;
                   s.root.limitDepth = true;
                   s.root.minRadius = 1;
                 }},
        MeshCase{"RootsNegativeLengthRatio",
                 [](BuildInput& s) {
                   s.root.enabled = true;
                   s.root.limitDepth = true;
                   s.root.lengthRatio = -0.5f;
                   s.root.minRadius = 0.5f;
                 }},
        MeshCase{"RootsSides3",
                 [](BuildInput& s) {
                   s.root.enabled = true;
                   s.branch.sides = 3;
                 }},
        MeshCase{"RootsWithoutBranches",
                 [](BuildInput& s) {
                   s.root.enabled = true;
                   s.branch.levels = 0;
                 }}),
    test::CaseName{});

// Lengths alternating in sign make the profile rise again after it went below minRadius:
// the segment whose start ring was not emitted makes no quadrangles either.
TEST_F(BranchGrowth, SegmentWithoutStartRingSkipsItsQuadrangles) {
  input.branch.children = 0;
  input.branch.lengthRatio = -0.5f;
  input.branch.minRadius = 1.5f;
  ASSERT_TRUE(Build().Built());
  // P ≈ 10, 6, 2, -2, -6, -4, -2, 0, 2, 1, …: start rings at k = 0…3 and 9; quadrangles at
  // k = 0…2; k = 8 is thick enough but its start ring (P[7] = 0) was not emitted.
  EXPECT_EQ(PointCount(), 5 * SIDES);
  EXPECT_EQ(PolygonCount(), 3 * SIDES);
}

TEST_F(BranchGrowth, BaseRingEmittedEvenBelowMinRadius) {
  input.branch.minRadius = 20;  // above the radius 10
  ASSERT_TRUE(Build().Built());
  EXPECT_EQ(PointCount(), SIDES);
  EXPECT_EQ(PolygonCount(), 0);
}

TEST_F(BranchGrowth, SingleSideSinglePointBuild) {
  input.branch.sides = 1;
  input.branch.levels = input.branch.segmentsPerLevel = 1;
  input.branch.minRadius = 11;
  ASSERT_TRUE(Build().Built());
  ASSERT_EQ(PointCount(), 1);
  EXPECT_EQ(Points()[0], (host::Vector{10, 0, 0}));
  EXPECT_EQ(tree.bounds.min, Points()[0]);
  EXPECT_EQ(tree.bounds.max, Points()[0]);
}

// A child whose parent ring was thick enough but whose own first ring is not: its base ring
// is emitted, no quadrangle uses it.
TEST_F(BranchGrowth, ChildBaseRingWithoutQuadrangles) {
  test::NoVariation(input);
  input.branch.levels = 2;
  input.branch.segmentsPerLevel = 1;
  input.branch.children = 1;
  input.branch.lengthRatio = 1;
  input.branch.childScale = 0.5f;
  input.branch.minRadius = 4;  // P = 10, 5, 0; the child sees 5 and 2.5
  ASSERT_TRUE(Build().Built());
  EXPECT_EQ(PointCount(), 3 * SIDES + SIDES);
  EXPECT_EQ(PolygonCount(), 2 * SIDES);
  for (int32_t p = 0; p < PolygonCount(); ++p) {
    EXPECT_LT(Mesh().Polygons()[p].c, 3 * SIDES) << p;
  }
}

// Sides 0: the trunk makes nothing, its children still get three sides.
TEST_F(BranchGrowth, NoSidesTrunkChildrenGetThree) {
  input.branch.sides = 0;
  ASSERT_TRUE(Build().Built());
  const std::vector<test::Strip> strips = test::Strips(Mesh());
  ASSERT_FALSE(strips.empty());
  for (const test::Strip& strip : strips) EXPECT_EQ(strip.sides, 3);
  EXPECT_EQ(test::TubeCount(strips), 63);
}

// Child i keeps its number when a child before it is skipped.
TEST_F(BranchGrowth, SkippedChildDoesNotRenumberTheNext) {
  input.branch.levels = 2;
  input.branch.segmentsPerLevel = 5;  // one fork, at k = 4: children test V(5), V(6), V(7)
  input.branch.children = 3;
  auto childRings = [&](float skip) {
    input.variation.branchSkip = skip;
    EXPECT_TRUE(Build().Built());
    std::vector<test::Strip> strips = test::Strips(Mesh());
    // The last child's tube: its last five strips.
    const test::Strip& first = strips[strips.size() - 5];
    return std::vector<host::Vector>(Points() + first.start, Points() + PointCount());
  };
  const std::vector<host::Vector> all = childRings(0);
  const int32_t allPoints = PointCount();
  const std::vector<host::Vector> withSkip = childRings(0.05f);  // V(6) = -0.933 fails
  EXPECT_EQ(test::TubeCount(test::Strips(Mesh())), 3);
  EXPECT_LT(PointCount(), allPoints);
  EXPECT_EQ(withSkip, all);
}

// A ring that ends a level lies on the path; the others are moved by the wobble, by the same
// distance on a thinner child as on the trunk.
TEST_F(BranchGrowth, WobbleMovesOnlyRingsInsideALevel) {
  test::NoVariation(input);
  input.variation.branchWobble = 0.25f;
  input.branch.levels = 2;
  input.branch.children = 1;
  input.branch.tilt = input.branch.twist = 0;  // the child goes on along the trunk's axis
  ASSERT_TRUE(Build().Built());
  const std::vector<test::Strip> strips = test::Strips(Mesh());
  ASSERT_EQ(strips.size(), 12u);  // trunk k = 0…7, child k = 4…7
  const int32_t S = input.branch.segmentsPerLevel;
  for (size_t g = 0; g < strips.size(); ++g) {
    const int32_t k = g < 8 ? static_cast<int32_t>(g) : static_cast<int32_t>(g) - 4;
    const host::Vector c = test::Centre(Points(), strips[g].start + strips[g].sides,
                                        strips[g].sides);  // end ring of segment k
    const bool levelEnd = (k + 1) % S == 0;
    const double ox = levelEnd ? 0 : 10 * Variation(g_variation, k) * 0.25;
    const double oz = levelEnd ? 0 : 10 * Variation(g_variation, k + 1) * 0.25;
    EXPECT_NEAR(c.x, ox, 1e-4) << "strip " << g;
    EXPECT_NEAR(c.z, oz, 1e-4) << "strip " << g;
  }
}

// Child i takes tilt, twist and length variation from V(i) and V(k + i), and the fork's twist.
TEST_F(BranchGrowth, ChildAnglesAndLengthsFromTheirNumber) {
  test::NoVariation(input);
  input.variation.branchTiltVariation = 0.05f;
  input.variation.branchTwistVariation = 0.05f;
  input.variation.branchLengthVariation = 0.1f;
  input.branch.levels = 2;  // one fork, at k = 3
  ASSERT_TRUE(Build().Built());
  const std::vector<test::Strip> strips = test::Strips(Mesh());
  ASSERT_EQ(strips.size(), 8u + 3 * 4);
  const BranchSystem& b = input.branch;
  for (int32_t i = 1; i <= 3; ++i) {
    const test::Strip& first = strips[8 + 4 * (i - 1)];
    const host::Vector from = test::Centre(Points(), first.start, first.sides);
    const host::Vector to = test::Centre(Points(), first.start + first.sides, first.sides);
    const double e =
        b.childScale * 115.0 * b.lengthRatio * (1 + 0.1 * Variation(g_variation, 3 + i)) / 4;
    EXPECT_NEAR(test::Distance(from, to), e, 1e-4) << i;
    const double tilt = b.tilt + 0.05 * walk::PI * Variation(g_variation, i);
    const double twist =
        b.twist + 2 * walk::PI * i / 3 + 0.05 * walk::PI * Variation(g_variation, i);
    const double d = test::Distance(from, to);
    EXPECT_NEAR((to.x - from.x) / d, -std::sin(tilt) * std::sin(twist), 1e-5) << i;
    EXPECT_NEAR((to.y - from.y) / d, std::cos(tilt), 1e-5) << i;
    EXPECT_NEAR((to.z - from.z) / d, std::sin(tilt) * std::cos(twist), 1e-5) << i;
  }
}

// The side count of a child is bounded by the side setting, not by its parent's side count.
TEST_F(BranchGrowth, ChildSidesBoundedByTheSettingNotTheParent) {
  test::NoVariation(input);
  BranchSystem& b = input.branch;
  b.levels = 16;
  b.segmentsPerLevel = 1;
  b.lengthRatio = 1;  // P[k] = 10 · (1 − k/16)
  b.children = 1;
  b.childScale = 3;
  b.maxDepth = 3;
  ASSERT_TRUE(Build().Built());
  const std::vector<test::Strip> strips = test::Strips(Mesh());
  ASSERT_GT(strips.size(), 19u);
  // After the trunk: the child of fork 14 (P = 1.25: 8 sides), the child of fork 13
  // (P = 1.875: 12 sides, two segments), then its own child at r = 3: 24, bounded to 16.
  EXPECT_EQ(strips[16].sides, 8);
  EXPECT_EQ(strips[17].sides, 12);
  EXPECT_EQ(strips[18].sides, 12);
  EXPECT_EQ(strips[19].sides, 16);
}

// Gravity leaves a vertical axis alone and pulls a leaning one down.
struct GravityCase {
  const char* name;
  float alpha, beta;  // RotateFrame of the identity: axis 1 before gravity
  Vec3f after;        // axis 1 after a gravity of 0.5
};

class Gravity : public testing::TestWithParam<GravityCase> {};

// By nothing on a vertical axis, up or down; by gravity · π/2 on a horizontal one, keeping
// its heading.
TEST_P(Gravity, TurnsTheGrowthAxisDown) {
  Frame f;
  RotateFrame(f, GetParam().alpha, GetParam().beta);
  walk::ApplyGravity(f, 0.5f);
  const Vec3f& want = GetParam().after;
  EXPECT_NEAR(f.axis[1].x, want.x, 1e-6);
  EXPECT_NEAR(f.axis[1].y, want.y, 1e-6);
  EXPECT_NEAR(f.axis[1].z, want.z, 1e-6);
}

const float Q = static_cast<float>(walk::PI / 2);
const float S45 = static_cast<float>(std::sqrt(0.5));
INSTANTIATE_TEST_SUITE_P(Cases, Gravity,
                         testing::Values(GravityCase{"Up", 0, 0, {0, 1, 0}},
                                         GravityCase{"Down", 2 * Q, 0, {0, -1, 0}},
                                         GravityCase{"AlongZ", Q, 0, {0, -S45, S45}},
                                         GravityCase{"AlongX", Q, -Q, {S45, -S45, 0}}),
                         test::CaseName{});

TEST_F(BranchGrowth, GravityTurnsOnlyLeaningAxes) {
  test::NoVariation(input);
  input.branch.levels = 2;
  input.branch.children = 1;
  auto build = [&](float gravity) {
    input.branch.gravity = gravity;
    EXPECT_TRUE(Build().Built());
    return std::vector<host::Vector>(Points(), Points() + PointCount());
  };
  const std::vector<host::Vector> straight = build(0);
  const std::vector<host::Vector> drooping = build(0.5f);
  ASSERT_EQ(straight.size(), drooping.size());
  const size_t trunk = 16 * 9;
  for (size_t p = 0; p < trunk; ++p) EXPECT_EQ(drooping[p], straight[p]) << p;
  EXPECT_LT(drooping.back().y, straight.back().y - 1);  // the child's tip
}

}  // namespace
}  // namespace sylvek
