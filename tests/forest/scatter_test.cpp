// The scatter: spacing kept, count met, inside the area, the same for the same seed.
#include "app/forest/scatter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace app {
namespace {

// Compares each pair once, so the time grows with the square of the count: 500 points make 124750
// pairs. With fewer than two points it returns infinity, which lets the one-tree case pass
// whatever its spacing.
double ClosestPair(const std::vector<GroundPoint>& points) {
  double closest = INFINITY;
  for (size_t i = 0; i < points.size(); ++i) {
    for (size_t j = i + 1; j < points.size(); ++j) {
      closest = std::min(closest, std::hypot(points[i].x - points[j].x, points[i].z - points[j].z));
    }
  }
  return closest;
}

struct ScatterCase {
  double width, depth, spacing;
  int64_t count;
};

class ScatterTest : public ::testing::TestWithParam<ScatterCase> {};

// The area is centred on the origin and half open: a width of 100 allows x from -50 up to but not
// including 50. The seed is fixed at 11, so a failure repeats.
TEST_P(ScatterTest, KeepsTheSpacingInsideTheArea) {
  const ScatterCase c = GetParam();
  std::vector<GroundPoint> points;
  std::string error;
  ASSERT_TRUE(ScatterPoints(c.width, c.depth, c.spacing, c.count, 11, &points, &error)) << error;
  ASSERT_EQ(points.size(), static_cast<size_t>(c.count));
  EXPECT_GE(ClosestPair(points), c.spacing);
  for (const GroundPoint& p : points) {
    EXPECT_GE(p.x, -c.width / 2);
    EXPECT_LT(p.x, c.width / 2);
    EXPECT_GE(p.z, -c.depth / 2);
    EXPECT_LT(p.z, c.depth / 2);
  }
}

// The one-tree case has a spacing wider than its area, which must still be accepted because a
// single point has no neighbour to keep away from.
INSTANTIATE_TEST_SUITE_P(Areas, ScatterTest,
                         ::testing::Values(ScatterCase{100, 100, 3, 500},  // loose
                                           ScatterCase{40, 40, 2, 190},    // nearly full
                                           ScatterCase{200, 5, 1.5, 150},  // a strip
                                           ScatterCase{10, 10, 20, 1},     // one tree
                                           ScatterCase{50, 30, 0, 300}));  // no spacing

TEST(Scatter, SameSeedSamePointsOtherSeedOthers) {
  std::vector<GroundPoint> a, b, c;
  std::string error;
  ASSERT_TRUE(ScatterPoints(80, 60, 2.5, 300, 5, &a, &error));
  ASSERT_TRUE(ScatterPoints(80, 60, 2.5, 300, 5, &b, &error));
  ASSERT_TRUE(ScatterPoints(80, 60, 2.5, 300, 6, &c, &error));
  // The loop below indexes both lists by the size of the first, so the sizes must match before it
  // runs.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].z, b[i].z);
  }
  EXPECT_NE(a[0].x, c[0].x);
}

// The points drawn spread over the whole area, not around where the scatter began.
TEST(Scatter, FewPointsSpreadOverTheArea) {
  std::vector<GroundPoint> points;
  std::string error;
  ASSERT_TRUE(ScatterPoints(100, 100, 1, 400, 3, &points, &error));
  int quadrants[4] = {};
  // Each comparison counts as 0 or 1, so the two signs make an index from 0 to 3: x = 5, z = -5
  // gives 1, and x = -5, z = 5 gives 2.
  for (const GroundPoint& p : points) ++quadrants[(p.x >= 0) + 2 * (p.z >= 0)];
  // An even spread puts about 100 of the 400 points in each quadrant; 60 leaves room for chance
  // but not for a cluster on one side.
  for (int q : quadrants) EXPECT_GT(q, 60);
}

TEST(Scatter, RefusesMoreThanTheAreaHolds) {
  std::vector<GroundPoint> points;
  std::string error;
  // Points 2 m apart carry discs of radius 1 m that do not overlap. A hundred of them cover 314
  // m², while discs centred in this area reach only 12 × 12 = 144 m², so no arrangement can
  // succeed.
  EXPECT_FALSE(ScatterPoints(10, 10, 2, 100, 1, &points, &error));
  EXPECT_NE(error.find("spacing"), std::string::npos) << error;
  EXPECT_NE(error.find("not the 100 asked for"), std::string::npos) << error;
}

}  // namespace
}  // namespace app
