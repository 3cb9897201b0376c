// Tests of merged leaves taken apart: copies of one leaf give back placements that put the
// prototype on every copy; anything that is not such a copy is refused rather than bent.
#include "app/export/merged_leaves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace app {
namespace {

// A small curled leaf: not flat, so its spread can be inverted.
const std::vector<float> LEAF = {0, 0, 0, 1, 0.2f, 0, 0.5f, 1, 0.1f, 0.5f, 2, 0.4f, -0.5f, 1, 0.1f};
constexpr size_t LEAF_VERTICES = 5;

// The leaf placed by each of `placements`, one after the other as the wind merges them.
std::vector<float> Merged(const std::vector<LeafPlacement>& placements) {
  std::vector<float> positions;
  for (const LeafPlacement& placement : placements) {
    for (size_t v = 0; v < LEAF_VERTICES; ++v) {
      const std::array<float, 3> p = Placed(placement, &LEAF[3 * v]);
      positions.insert(positions.end(), p.begin(), p.end());
    }
  }
  return positions;
}

LeafPlacement Turned(float angle, std::array<float, 3> axis, std::array<float, 3> at, float scale) {
  const float n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const float s = std::sin(angle / 2) / n;
  return {at, {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)}, scale};
}

TEST(LeafCopies, PlaceThePrototypeOnEveryCopy) {
  const std::vector<float> merged =
      Merged({Turned(0.3f, {0, 1, 0}, {10, 0, 0}, 1), Turned(2.5f, {1, 1, 0}, {-40, 120, 7}, 0.6f),
              Turned(-1.2f, {0.2f, -1, 3}, {3, 80, -55}, 1.7f)});
  const LeafCopies copies = LeafCopiesOf(merged, LEAF_VERTICES, 1e-3f);
  ASSERT_EQ(copies.placements.size(), 3u);
  for (size_t leaf = 0; leaf < 3; ++leaf) {
    for (size_t v = 0; v < LEAF_VERTICES; ++v) {
      const std::array<float, 3> p = Placed(copies.placements[leaf], &copies.prototype[3 * v]);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p[k], merged[3 * (leaf * LEAF_VERTICES + v) + k], 1e-3f);
    }
  }
  EXPECT_NEAR(copies.placements[1].scale / copies.placements[0].scale, 0.6f, 1e-4f);
}

TEST(LeafCopies, RefuseWhatIsNoCopyOfOneLeaf) {
  const std::vector<float> two =
      Merged({Turned(0, {0, 1, 0}, {0, 0, 0}, 1), Turned(1, {0, 0, 1}, {5, 5, 5}, 2)});
  std::vector<float> stretched = two;
  for (size_t v = LEAF_VERTICES; v < 2 * LEAF_VERTICES; ++v) stretched[3 * v] *= 1.5f;
  std::vector<float> mirrored = two;
  for (size_t v = LEAF_VERTICES; v < 2 * LEAF_VERTICES; ++v) mirrored[3 * v + 2] *= -1;
  std::vector<float> flat = two;
  for (size_t v = 0; v < 2 * LEAF_VERTICES; ++v) flat[3 * v + 2] = 0;
  const struct {
    const char* why;
    std::vector<float> positions;
    size_t leafVertices;
  } cases[] = {
      {"stretched along one axis", stretched, LEAF_VERTICES},
      {"mirrored", mirrored, LEAF_VERTICES},
      {"flat: no turn can be told apart", flat, LEAF_VERTICES},
      {"a single leaf", std::vector<float>(LEAF), LEAF_VERTICES},
      {"vertices not a whole number of leaves", two, LEAF_VERTICES + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(LeafCopiesOf(c.positions, c.leafVertices, 1e-3f).placements.empty());
  }
}

}  // namespace
}  // namespace app
