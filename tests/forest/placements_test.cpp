// Placements: species by weight, seeds within their range, jitter within its bounds.
#include "app/forest/placements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace app {
namespace {

TEST(Placements, DrawsWithinEveryRangeAndByWeight) {
  ForestFile forest;
  forest.width = forest.depth = 200;
  forest.count = 4000;
  forest.spacing = 1;
  forest.scaleJitter = 0.3;
  forest.rotationJitter = 45;
  // Each entry is preset, name, weight, first seed, last seed. The second species has a range of
  // one seed, so it can draw only 7.
  forest.species = {{"a.json", "a", 1, -2, 2}, {"b.json", "b", 3, 7, 7}};
  std::vector<ForestPlacement> placements;
  std::string error;
  ASSERT_TRUE(ForestPlacements(forest, &placements, &error)) << error;
  ASSERT_EQ(placements.size(), 4000u);
  size_t first = 0;
  std::set<int32_t> seeds;
  for (const ForestPlacement& p : placements) {
    if (p.species == 0) {
      ++first;
      seeds.insert(p.seed);
    } else {
      EXPECT_EQ(p.seed, 7);
    }
    // The jitter is set in degrees, but yaw is in radians and may turn either way.
    EXPECT_LE(std::abs(p.yaw), 45 * std::numbers::pi / 180);
    EXPECT_GE(p.scale, 0.7);
    EXPECT_LE(p.scale, 1.3);
  }
  // Weights 1 and 3 give the first species 1 / (1 + 3) = 0.25 of the trees. With 4000 draws the
  // standard deviation is about 0.007, so 0.03 leaves ample room.
  EXPECT_NEAR(static_cast<double>(first) / placements.size(), 0.25, 0.03);
  EXPECT_EQ(seeds, (std::set<int32_t>{-2, -1, 0, 1, 2}));
}

}  // namespace
}  // namespace app
