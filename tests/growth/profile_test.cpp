// Tests of the radius profile and the trunk's first ring.
#include "source/growth/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/growth/fixtures.h"

namespace sylvek {
namespace {

// Larger than any radius used here and not 0, so an entry still holding it was not written.
constexpr float SENTINEL = 777;

struct ProfileCase {
  const char* name;
  int32_t levels, segments;
  float length, ratio, radius;
  std::vector<float> expected;  // entries 0 … L·S + 1
};

class RadiusProfileTest : public testing::TestWithParam<ProfileCase> {};

TEST_P(RadiusProfileTest, EntriesAndTwoZerosThenUntouched) {
  const ProfileCase& c = GetParam();
  RadiusProfile profile;
  profile.fill(SENTINEL);
  BuildRadiusProfile(profile, c.levels, c.segments, c.length, c.ratio, c.radius);
  for (size_t k = 0; k < c.expected.size(); ++k) {
    EXPECT_NEAR(profile[k], c.expected[k], 1e-5f) << "entry " << k;
  }
  // The size is L·S + 2, the first index past the two closing zeros; a write there would replace
  // the sentinel.
  EXPECT_EQ(profile[c.expected.size()], SENTINEL);
}

// Each entry is the radius times the share of the total length still ahead. TwoLevelsHalving has
// level lengths 10 and 5: after the first, 5 of 15 remain, and 9 · 5 / 15 = 3. With zero levels or
// segments only the two zeros are left.
INSTANTIATE_TEST_SUITE_P(
    Cases, RadiusProfileTest,
    testing::Values(ProfileCase{"OneSegment", 1, 1, 500, 0.71f, 45, {45, 0, 0}},
                    ProfileCase{"TwoSegmentsOneLevel", 1, 2, 10, 0.71f, 10, {10, 5, 0, 0}},
                    ProfileCase{"TwoLevelsHalving", 2, 1, 10, 0.5f, 9, {9, 3, 0, 0}},
                    ProfileCase{"NoSegments", 0, 4, 10, 0.5f, 9, {0, 0}},
                    ProfileCase{"NoLevels", 3, 0, 10, 0.5f, 9, {0, 0}}),
    test::CaseName{});

TEST(RadiusProfile, ReadingDefaults) {
  RadiusProfile profile;
  profile.fill(SENTINEL);
  BuildRadiusProfile(profile, 4, 4, 500, 0.71f, 45);
  EXPECT_EQ(profile[0], 45.0f);
  // Level lengths 500, 355, 252.05 and 178.96 sum to about 1286. The first segment takes 500 / 4 =
  // 125, so 45 · (1 − 125 / 1286) = 40.63.
  EXPECT_NEAR(profile[1], 40.63f, 0.01f);
  EXPECT_NEAR(profile[4], 27.50f, 0.01f);
  EXPECT_NEAR(profile[15], 1.566f, 0.001f);
  EXPECT_EQ(profile[16], 0.0f);
  EXPECT_EQ(profile[17], 0.0f);
  EXPECT_EQ(profile[18], SENTINEL);
  for (int k = 1; k < 16; ++k) EXPECT_LT(profile[k], profile[k - 1]) << k;
}

TEST(RadiusProfile, FullCapacityWritesUpToTheLastEntry) {
  RadiusProfile profile;
  profile.fill(SENTINEL);
  // 40 · 40 = 1600 segments put the zeros at 1600 and 1601, the last two entries, so no sentinel
  // can follow.
  BuildRadiusProfile(profile, 40, 40, 500, 0.99f, 45);
  EXPECT_EQ(profile[0], 45.0f);
  EXPECT_EQ(profile[PROFILE_CAPACITY - 2], 0.0f);
  EXPECT_EQ(profile[PROFILE_CAPACITY - 1], 0.0f);
}

TEST(FirstRing, FourSidesOfRadiusOne) {
  Vec3f ring[RING_CAPACITY] = {};
  BuildFirstRing(ring, 4, 1);
  const float expected[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(ring[i].x, expected[i][0], 1e-6f) << i;
    EXPECT_EQ(ring[i].y, 0.0f) << i;
    EXPECT_NEAR(ring[i].z, expected[i][1], 1e-6f) << i;
  }
  EXPECT_EQ(ring[0].x, 1.0f);
  // Four sides write four points; the first is not repeated to close the ring.
  EXPECT_EQ(ring[4], Vec3f{});
}

TEST(FirstRing, SinglePrecisionAnglesFromAFloatStep) {
  const int n = 7;
  const float R = 10;
  Vec3f ring[RING_CAPACITY] = {};
  BuildFirstRing(ring, n, R);
  const auto u = static_cast<float>(2.0 * std::numbers::pi / n);
  EXPECT_EQ(RingAngleStep(n), u);
  for (int i = 0; i < n; ++i) {
    // Exact equality needs each angle as index times the rounded float step; summing steps or
    // working in double can round differently.
    const float theta = static_cast<float>(i) * u;
    EXPECT_EQ(ring[i], (Vec3f{std::cos(theta) * R, 0, std::sin(theta) * R})) << i;
  }
}

TEST(FirstRing, NoSidesWritesNothing) {
  Vec3f ring[RING_CAPACITY] = {};
  ring[0] = {5, 5, 5};
  BuildFirstRing(ring, 0, 1);
  EXPECT_EQ(ring[0], (Vec3f{5, 5, 5}));
}

}  // namespace
}  // namespace sylvek
