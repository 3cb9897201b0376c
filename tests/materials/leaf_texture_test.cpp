// Tests of the generated leaf images: the blade's alpha follows its outline, the needle card
// is open between needles, and both repeat bit for bit.
#include "app/materials/leaf_texture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/materials/leaf_blade.h"
#include "tests/materials/texture_hash.h"

namespace app {
namespace {

LeafLook LookOf(LeafShape shape) {
  LeafLook look;
  look.shape = shape;
  return look;
}

uint8_t AlphaAt(const Image& image, double u, double v) {
  const int col = std::clamp(static_cast<int>(u * image.width), 0, image.width - 1);
  const int row = std::clamp(static_cast<int>(v * image.height), 0, image.height - 1);
  return image.pixels[(static_cast<size_t>(row) * image.width + col) * 4 + 3];
}

TEST(LeafTexture, BladeAlphaFollowsTheOutline) {
  const Image blade = MakeLeafImage(LookOf(LeafShape::Broadleaf));
  ASSERT_EQ(blade.width, LEAF_TEXTURE_WIDTH);
  ASSERT_EQ(blade.height, LEAF_TEXTURE_HEIGHT);
  ASSERT_EQ(blade.channels, 4);
  struct Point {
    double x, y;  // in the blade's plane, host units
    bool inside;
  };
  const double half = BladeHalfWidth(0.8);  // 0.8 units, at y = 6.4
  const Point points[] = {
      {0.0, 4.0, true},         {0.0, 0.5, true},         {0.9 * half, 6.4, true},
      {-0.9 * half, 6.4, true}, {1.1 * half, 6.4, false}, {-1.1 * half, 6.4, false},
      {0.0, 7.99, false},       {0.0, 0.01, false},       {1.55, 0.3, false},
      {0.5, 7.6, false},        {1.55, 7.5, false},       {0.2, 7.0, true},
      {1.45, 3.2, true},        {-1.45, 3.2, true},
  };
  for (const Point& p : points) {
    const uint8_t alpha = AlphaAt(blade, BladeU(p.x), BladeV(p.y));
    EXPECT_EQ(alpha, p.inside ? 255 : 0) << "at x " << p.x << ", y " << p.y;
  }
}

// The cut-out lies inside the mesh's own outline (the chords between its rows), so the mesh's
// polygon edge never shows.
TEST(LeafTexture, BladeCutLiesInsideTheMesh) {
  for (int i = 1; i < 200; ++i) {
    const double t = i / 200.0;
    EXPECT_LT(BladeCutHalfWidth(t), BladeHalfWidth(t)) << t;
    const double rows = t * BLADE_ROWS;
    const int k = static_cast<int>(rows);
    const double a = BladeHalfWidth(static_cast<double>(k) / BLADE_ROWS);
    const double b =
        k + 1 >= BLADE_ROWS ? 0.0 : BladeHalfWidth(static_cast<double>(k + 1) / BLADE_ROWS);
    EXPECT_LT(BladeCutHalfWidth(t), a + (b - a) * (rows - k)) << t;
  }
}

TEST(LeafTexture, NeedleCardIsOpenBetweenNeedles) {
  const Image card = MakeLeafImage(LookOf(LeafShape::Needles));
  size_t open = 0, solid = 0;
  for (size_t i = 3; i < card.pixels.size(); i += 4) {
    ASSERT_TRUE(card.pixels[i] == 0 || card.pixels[i] == 255);
    (card.pixels[i] ? solid : open) += 1;
  }
  // Needles cover a part of the card, not all of it and not a sliver.
  EXPECT_GT(solid, card.pixels.size() / 4 / 8);
  EXPECT_GT(open, card.pixels.size() / 4 / 3);
  EXPECT_EQ(AlphaAt(card, 0.5, 0.5), 255);  // the twig
  EXPECT_EQ(AlphaAt(card, 0.02, 0.5), 0);   // beyond the needles
  EXPECT_EQ(AlphaAt(card, 0.98, 0.5), 0);
}

TEST(LeafTexture, EachShapeRepeatsBitForBitAndIsPinned) {
  struct Case {
    LeafShape shape;
    uint64_t hash;
  };
  const Case cases[] = {{LeafShape::Broadleaf, 7597126069321602845u},
                        {LeafShape::Needles, 11062383073381784157u}};
  for (const Case& c : cases) {
    const Image a = MakeLeafImage(LookOf(c.shape));
    EXPECT_EQ(a.pixels, MakeLeafImage(LookOf(c.shape)).pixels);
    EXPECT_EQ(HashOf(a.pixels), c.hash) << static_cast<int>(c.shape);
  }
}

TEST(LeafTexture, ColourFollowsTheLook) {
  for (LeafShape shape : {LeafShape::Broadleaf, LeafShape::Needles}) {
    LeafLook look = LookOf(shape);
    const Image green = MakeLeafImage(look);
    look.color = {0.7f, 0.3f, 0.1f};
    const Image orange = MakeLeafImage(look);
    double g[3] = {}, o[3] = {};
    for (size_t i = 0; i < green.pixels.size(); i += 4) {
      if (green.pixels[i + 3] == 0) continue;
      for (int k = 0; k < 3; ++k) g[k] += green.pixels[i + k], o[k] += orange.pixels[i + k];
    }
    EXPECT_GT(g[1], g[0]) << static_cast<int>(shape);
    EXPECT_GT(o[0], o[1]) << static_cast<int>(shape);
  }
}

}  // namespace
}  // namespace app
