// Tests of root growth: the hidden first level, the root mapping, numbering behind the
// branches, level lengths, the first tilt, minRadius and gravity.
#include "source/growth/roots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "source/growth/variation.h"
#include "source/growth/walk.h"
#include "tests/growth/fixtures.h"

namespace sylvek {
namespace {

constexpr int64_t PB = 4544;  // branch points of the Initial values
constexpr int64_t QB = 3904;  // branch polygons of the Initial values

class Roots : public test::GrowthTest {
 protected:
  void SetUp() override {
    GrowthTest::SetUp();
    input.root.enabled = true;
  }
  // The root strips cut into tubes, each a list of its ring starts (start ring first).
  std::vector<std::vector<int32_t>> RootTubes() const {
    std::vector<std::vector<int32_t>> tubes;
    const auto firstRootPolygon = static_cast<int32_t>(QB);
    int32_t lastStart = -1, lastSides = 0;
    for (const test::Strip& strip : test::Strips(Mesh())) {
      if (strip.firstPolygon < firstRootPolygon) continue;
      if (strip.start != lastStart + lastSides || strip.sides != lastSides) {
        tubes.emplace_back();
        tubes.back().push_back(strip.start);
      }
      tubes.back().push_back(strip.start + strip.sides);
      lastStart = strip.start;
      lastSides = strip.sides;
    }
    return tubes;
  }
  host::Vector RingCentre(int32_t start) const {
    return test::Centre(Points(), start, Sides(start));
  }
  // Sides of the ring at `start`, from the strip that uses it.
  int32_t Sides(int32_t start) const {
    for (const test::Strip& strip : test::Strips(Mesh())) {
      if (strip.start == start || strip.start + strip.sides == start) return strip.sides;
    }
    return 0;
  }
  // Unit direction from one ring centre to the next.
  host::Vector Direction(int32_t from, int32_t to) const {
    const host::Vector a = RingCentre(from), b = RingCentre(to);
    const double d = test::Distance(a, b);
    return {(b.x - a.x) / d, (b.y - a.y) / d, (b.z - a.z) / d};
  }
};

// Disabled roots: branch geometry only, root counters 0, the root profile as it was.
TEST_F(Roots, DisabledGrowNothingAndKeepTheProfile) {
  input.root.enabled = false;
  work.root.radiusProfile.fill(7);
  work.root.pointCount = 5;
  work.root.polygonCount = 5;
  ASSERT_TRUE(Build().Built());
  EXPECT_EQ(PointCount(), PB);
  EXPECT_EQ(PolygonCount(), QB);
  EXPECT_EQ(work.root.pointCount, 0);
  EXPECT_EQ(work.root.polygonCount, 0);
  EXPECT_EQ(tree.rootPointCount, 0);
  EXPECT_EQ(tree.rootPolygonCount, 0);
  for (float entry : work.root.radiusProfile) ASSERT_EQ(entry, 7);
}

struct CountCase {
  const char* name;
  std::function<void(RootSystem&)> setup;
  int64_t points, polygons;  // of the root system
};

class RootCounts : public Roots, public testing::WithParamInterface<CountCase> {};

TEST_P(RootCounts, RootShareOfTheMesh) {
  GetParam().setup(input.root);
  ASSERT_TRUE(Build().Built());
  EXPECT_EQ(tree.rootPointCount, GetParam().points);
  EXPECT_EQ(tree.rootPolygonCount, GetParam().polygons);
  EXPECT_EQ(PointCount(), PB + GetParam().points);
  EXPECT_EQ(PolygonCount(), QB + GetParam().polygons);
  EXPECT_EQ(work.branch.pointCount, PointCount());
}

const int64_t n = 16;  // the Initial side count
INSTANTIATE_TEST_SUITE_P(
    Cases, RootCounts,
    testing::Values(
        // The only level is the hidden one; its children start at N and stop at once.
        CountCase{"OneLevel", [](RootSystem& r) { r.levels = 1; }, 0, 0},
        CountCase{"OneLevelLimitDepth",
                  [](RootSystem& r) {
                    r.levels = 1;
                    r.limitDepth = true;
                  },
                  0, 0},
        CountCase{"NoChildren", [](RootSystem& r) { r.children = 0; }, 0, 0},
        // One root from segment S to N − 1: n·(N − S + 1) points, n·(N − S) quadrangles.
        CountCase{"NoChildrenLimitDepth",
                  [](RootSystem& r) {
                    r.children = 0;
                    r.limitDepth = true;
                  },
                  n*(28 - 7 + 1), n*(28 - 7)},
        CountCase{"NoChildrenMaxDepth1",
                  [](RootSystem& r) {
                    r.children = 0;
                    r.limitDepth = true;
                    r.maxDepth = 1;
                  },
                  n * 22, n * 21},
        CountCase{"MaxDepth0",
                  [](RootSystem& r) {
                    r.limitDepth = true;
                    r.maxDepth = 0;
                  },
                  0, 0},
        CountCase{"NoSegments", [](RootSystem& r) { r.segmentsPerLevel = 0; }, 0, 0},
        // P[3] = 5 ≥ 4 > P[4]: the root ends at k = 4, which still emits its start ring.
        CountCase{"MinRadiusEndsTheRoot",
                  [](RootSystem& r) {
                    r.levels = 3;
                    r.segmentsPerLevel = 2;
                    r.children = 0;
                    r.limitDepth = true;
                    r.length = 6;
                    r.lengthRatio = 1;
                    r.minRadius = 4;
                  },
                  3 * n, 2 * n}),
    test::CaseName{});

// Root points follow the branch points, root polygons the branch polygons, and root
// polygons use root points only; the branch part is the same as without roots.
TEST_F(Roots, NumberedBehindTheBranches) {
  input.root.enabled = false;
  ASSERT_TRUE(Build().Built());
  const std::vector<host::Vector> branchPoints(Points(), Points() + PointCount());
  const std::vector<host::Polygon> branchPolygons(Mesh().Polygons(),
                                                  Mesh().Polygons() + PolygonCount());
  input.root.enabled = true;
  ASSERT_TRUE(Build().Built());
  ASSERT_GT(tree.rootPolygonCount, 0);
  EXPECT_EQ(tree.rootPointCount, PointCount() - PB);
  EXPECT_EQ(tree.rootPolygonCount, PolygonCount() - QB);
  EXPECT_TRUE(std::equal(branchPoints.begin(), branchPoints.end(), Points()));
  EXPECT_TRUE(std::equal(branchPolygons.begin(), branchPolygons.end(), Mesh().Polygons()));
  EXPECT_EQ(Mesh().Polygons()[QB].a, PB);
  for (int32_t p = QB; p < PolygonCount(); ++p) {
    const host::Polygon& q = Mesh().Polygons()[p];
    for (int32_t corner : {q.a, q.b, q.c, q.d}) {
      ASSERT_GE(corner, PB) << p;
      ASSERT_LT(corner, PointCount()) << p;
    }
  }
}

// Straight hidden level: the first-order roots start centred on the y axis at height O,
// with every side when P[S − 1] is at least a quarter of the radius.
TEST_F(Roots, FirstOrderRootsStartAtTheOffset) {
  test::NoVariation(input);
  input.root.levels = 2;  // first-order roots only
  input.root.offset = 25;
  ASSERT_TRUE(Build().Built());
  const auto tubes = RootTubes();
  ASSERT_EQ(tubes.size(), 5u);
  for (const auto& rings : tubes) {
    EXPECT_EQ(Sides(rings[0]), 16);
    const host::Vector c = RingCentre(rings[0]);
    EXPECT_NEAR(c.x, 0, 1e-4);
    EXPECT_NEAR(c.y, 25, 1e-4);
    EXPECT_NEAR(c.z, 0, 1e-4);
  }
  // The first root point: ring point 0 of radius P[S] mapped through (−x, L − y + O, z).
  const float PS = work.root.radiusProfile[7];
  EXPECT_NEAR(Points()[PB].y, 25, 1e-4);
  EXPECT_NEAR(test::Distance(Points()[PB], {0, 25, 0}), PS, 1e-4);
}

TEST_F(Roots, LimitDepthContinuationStartsWithTheFirstPointBelowTheHiddenLevel) {
  test::NoVariation(input);
  input.root.limitDepth = true;
  input.root.offset = 25;
  ASSERT_TRUE(Build().Built());
  const double PS = work.root.radiusProfile[7];
  EXPECT_NEAR(Points()[PB].x, -PS, 1e-4);
  EXPECT_NEAR(Points()[PB].y, 25, 1e-4);
  EXPECT_NEAR(Points()[PB].z, 0, 1e-4);
}

TEST(RootMapping, HalfTurnAboutZAndLift) {
  RootSystem root;
  root.length = 500;
  root.offset = 0;
  EXPECT_EQ(RootMapping(root, {10, 520, -3}), (Vec3f{-10, -20, -3}));
  root.offset = 25;
  EXPECT_EQ(RootMapping(root, {10, 520, -3}), (Vec3f{-10, 5, -3}));
}

TEST(ChildSides, FromTheRadiusAtTheFork) {
  EXPECT_EQ(walk::ChildSides(1, 9, 16, 45), 12);   // 12.8
  EXPECT_EQ(walk::ChildSides(1, 30, 16, 45), 16);  // 42.67, bounded by the setting
  EXPECT_EQ(walk::ChildSides(0.1f, 9, 16, 45), 3);
  EXPECT_EQ(walk::ChildSides(1, 9, 16, 0), 3);  // not finite
  EXPECT_EQ(walk::ChildSides(1, 0, 0, 0), 3);
  EXPECT_EQ(walk::ChildSides(1, 9, 0, 45), 3);
}

// P[S − 1] = R / S with a zero length ratio: 16 · 9 · 4 / 45 = 12.8 gives 12 sides.
TEST_F(Roots, FirstOrderSideCountFromTheHiddenLevelsLastRadius) {
  test::NoVariation(input);
  input.root.levels = 2;
  input.root.segmentsPerLevel = 5;
  input.root.lengthRatio = 0;
  input.root.radius = 45;
  input.root.children = 1;
  ASSERT_TRUE(Build().Built());
  EXPECT_NEAR(work.root.radiusProfile[4], 9, 1e-5);
  const auto tubes = RootTubes();
  ASSERT_EQ(tubes.size(), 1u);
  EXPECT_EQ(Sides(tubes[0][0]), 12);
}

TEST_F(Roots, ZeroRadiusEveryChildRootThreeSides) {
  input.root.radius = 0;
  ASSERT_TRUE(Build().Built());
  ASSERT_GT(tree.rootPolygonCount, 0);
  for (const test::Strip& strip : test::Strips(Mesh())) {
    if (strip.firstPolygon >= QB) {
      EXPECT_EQ(strip.sides, 3);
    }
  }
}

struct LengthCase {
  const char* name;
  int32_t levels, S;
  std::vector<int> continuation;  // shrink steps of segments S … N − 1, children 0
  std::vector<int> children;      // shrink steps of the tubes of one child per fork
};

class LevelLengths : public Roots, public testing::WithParamInterface<LengthCase> {
 protected:
  static constexpr float L = 8, F = 0.5f, C = 0.8f;
  void Straight() {
    test::NoVariation(input);
    RootSystem& r = input.root;
    r.levels = GetParam().levels;
    r.segmentsPerLevel = GetParam().S;
    r.length = L;
    r.lengthRatio = F;
    r.childScale = C;
    r.tilt = r.firstTilt = r.twist = 0;
  }
};

// The continuation keeps its level length at the boundaries up to k = S + 1.
TEST_P(LevelLengths, Continuation) {
  Straight();
  input.root.children = 0;
  input.root.limitDepth = true;
  ASSERT_TRUE(Build().Built());
  const auto tubes = RootTubes();
  ASSERT_EQ(tubes.size(), 1u);
  const std::vector<int>& steps = GetParam().continuation;
  ASSERT_EQ(tubes[0].size(), steps.size() + 1);
  for (size_t m = 0; m < steps.size(); ++m) {
    const double e = L * std::pow(F, steps[m]) / GetParam().S;
    const double drop = RingCentre(tubes[0][m]).y - RingCentre(tubes[0][m + 1]).y;
    EXPECT_NEAR(drop, e, 1e-4) << "segment " << GetParam().S + static_cast<int>(m);
  }
}

// Children of forks up to k = S take factor 1, later ones childScale and lengthRatio.
TEST_P(LevelLengths, Children) {
  Straight();
  input.root.children = 1;
  input.root.limitDepth = false;
  ASSERT_TRUE(Build().Built());
  const auto tubes = RootTubes();
  const std::vector<int>& steps = GetParam().children;
  ASSERT_EQ(tubes.size(), steps.size());
  const int32_t S = GetParam().S;
  for (size_t m = 0; m < steps.size(); ++m) {
    const double e = L * std::pow(C * F, steps[m]) / S;
    const double drop = RingCentre(tubes[m][0]).y - RingCentre(tubes[m][1]).y;
    EXPECT_NEAR(drop, e, 1e-4) << "tube " << m;
    const double radius = work.root.radiusProfile[(m + 1) * S] * std::pow(C, steps[m]);
    EXPECT_NEAR(test::Distance(Points()[tubes[m][0]], RingCentre(tubes[m][0])), radius, 1e-4)
        << "tube " << m;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelLengths,
    testing::Values(
        LengthCase{"S4", 5, 4, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, {0, 1, 2, 3}},
        LengthCase{"S2", 5, 2, {0, 0, 0, 0, 1, 1, 2, 2}, {0, 1, 2, 3}},
        LengthCase{"S1", 6, 1, {0, 0, 0, 1, 2}, {0, 0, 1, 2, 3}}),
    test::CaseName{});

// The fork that ends the hidden level tilts by exactly firstTilt; later forks by tilt plus
// variation.
TEST_F(Roots, FirstTiltExactlyAtTheFirstFork) {
  for (float variation : {0.0f, 0.3f}) {
    test::LoadInitialValues(input);
    input.root.enabled = true;
    test::NoVariation(input);
    input.variation.rootTiltVariation = variation;
    RootSystem& r = input.root;
    r.levels = 3;
    r.segmentsPerLevel = 2;
    r.children = 1;
    r.firstTilt = 0.5f;
    ASSERT_TRUE(Build().Built());
    const auto tubes = RootTubes();
    ASSERT_EQ(tubes.size(), 2u);
    const host::Vector first = Direction(tubes[0][0], tubes[0][1]);
    EXPECT_NEAR(std::acos(-first.y), 0.5, 1e-5) << variation;
    const host::Vector second = Direction(tubes[1][0], tubes[1][1]);
    const double between = std::acos(first.x * second.x + first.y * second.y + first.z * second.z);
    EXPECT_NEAR(between, r.tilt + variation * walk::PI * Variation(g_variation, 1), 1e-4)
        << variation;
  }
}

// The root twist variation is divided by children + 2: with one child per fork and no tilt at
// the first fork, a second-order root heads by twice V(1)·π·amount / 3.
TEST_F(Roots, TwistVariationDividedByChildrenPlusTwo) {
  test::NoVariation(input);
  input.variation.rootTwistVariation = 0.3f;
  RootSystem& r = input.root;
  r.levels = 3;
  r.segmentsPerLevel = 2;
  r.children = 1;
  r.firstTilt = 0;
  r.tilt = 0.6f;
  r.twist = 0;
  ASSERT_TRUE(Build().Built());
  const auto tubes = RootTubes();
  ASSERT_EQ(tubes.size(), 2u);
  const host::Vector d = Direction(tubes[1][0], tubes[1][1]);
  const double heading = 2 * (0.3 * walk::PI * Variation(g_variation, 1) / 3);
  EXPECT_NEAR(d.x, std::sin(0.6) * std::sin(heading), 1e-5);
  EXPECT_NEAR(d.y, -std::cos(0.6), 1e-5);
  EXPECT_NEAR(d.z, std::sin(0.6) * std::cos(heading), 1e-5);
}

// Roots wobble and skip by their own amounts, scaled by the root radius.
TEST_F(Roots, OwnWobbleAndSkip) {
  test::NoVariation(input);
  input.variation.rootWobble = 0.15f;
  input.variation.branchWobble = 0.5f;
  input.root.children = 0;
  input.root.limitDepth = true;
  input.root.radius = 12;
  ASSERT_TRUE(Build().Built());
  const auto tubes = RootTubes();
  ASSERT_EQ(tubes.size(), 1u);
  const int32_t S = 7;
  for (size_t m = 1; m < tubes[0].size(); ++m) {
    const int32_t k = S + static_cast<int32_t>(m) - 1;  // the ring ends segment k
    const bool levelEnd = (k + 1) % S == 0;
    const host::Vector c = RingCentre(tubes[0][m]);
    EXPECT_NEAR(c.x, levelEnd ? 0 : -12 * Variation(g_variation, k) * 0.15, 1e-4) << "ring " << m;
    EXPECT_NEAR(c.z, levelEnd ? 0 : 12 * Variation(g_variation, k + 1) * 0.15, 1e-4)
        << "ring " << m;
  }

  test::LoadInitialValues(input);
  input.root.enabled = true;
  input.variation.branchSkip = 2;  // keeps no branch child, every root
  ASSERT_TRUE(Build().Built());
  const int64_t allRoots = tree.rootPointCount;
  EXPECT_GT(allRoots, 0);
  input.variation.branchSkip = 0;
  input.variation.rootSkip = 2;
  ASSERT_TRUE(Build().Built());
  EXPECT_EQ(tree.rootPointCount, 0);  // with limitDepth clear only children are visible
  EXPECT_EQ(PointCount(), PB);
  test::LoadInitialValues(input);
  input.root.enabled = true;
  ASSERT_TRUE(Build().Built());
  EXPECT_EQ(tree.rootPointCount, allRoots);
}

// A positive ROOT_GRAVITY (a negative record value) pulls a leaning root toward −y in the
// output and leaves a vertical one alone.
TEST_F(Roots, GravityPullsLeaningRootsDown) {
  test::NoVariation(input);
  input.root.levels = 2;
  input.root.children = 1;
  input.root.firstTilt = 0.8f;
  auto tipHeight = [&](float gravity) {
    input.root.gravity = gravity;
    EXPECT_TRUE(Build().Built());
    return Points()[PointCount() - 1].y;
  };
  const double level = tipHeight(0);
  EXPECT_LT(tipHeight(-0.3f), level - 1);
  EXPECT_GT(tipHeight(0.3f), level + 1);

  input.root.children = 0;
  input.root.limitDepth = true;
  input.root.gravity = 0;
  ASSERT_TRUE(Build().Built());
  const std::vector<host::Vector> straight(Points() + PB, Points() + PointCount());
  input.root.gravity = -0.3f;
  ASSERT_TRUE(Build().Built());
  EXPECT_EQ(std::vector<host::Vector>(Points() + PB, Points() + PointCount()), straight);
}

}  // namespace
}  // namespace sylvek
