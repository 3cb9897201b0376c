// Tests of the preview's texture sampling: texel centres, repeat wrapping both ways, bilinear
// blending, sRGB decoding, and the alpha test of a masked look.
#include "app/preview/material_maps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace app::preview {
namespace {

// Two texels side by side on one row: black transparent, then white opaque.
TextureMap TwoTexels() {
  TextureMap map;
  map.image.width = 2, map.image.height = 1, map.image.channels = 4;
  map.image.pixels = {0, 0, 0, 0, 255, 255, 255, 255};
  return map;
}

TEST(TextureSample, RepeatsAndBlendsBetweenTexelCentres) {
  const TextureMap map = TwoTexels();
  struct Case {
    float u;
    float want;  // of every channel
  };
  const Case cases[] = {{0.25f, 0},  {0.75f, 1},   {0.5f, 0.5f}, {-0.25f, 1}, {1.25f, 0},
                        {-1.75f, 0}, {0.0f, 0.5f}, {1.0f, 0.5f}, {2.75f, 1}};
  for (const Case& c : cases) {
    const Rgba s = Sample(map, c.u, 0.5f, false);
    EXPECT_NEAR(s.r, c.want, 1e-5f) << c.u;
    EXPECT_NEAR(s.a, c.want, 1e-5f) << c.u;
  }
}

TEST(TextureSample, TakesColoursFromSrgbButNotAlpha) {
  TextureMap map;
  map.image.width = map.image.height = 1, map.image.channels = 4;
  map.image.pixels = {128, 128, 128, 128};
  const Rgba colour = Sample(map, 0.3f, 0.7f, true);
  EXPECT_NEAR(colour.r, 0.2158f, 1e-3f);
  EXPECT_NEAR(colour.a, 128 / 255.0f, 1e-5f);
  EXPECT_NEAR(Sample(map, 0.3f, 0.7f, false).r, 128 / 255.0f, 1e-5f);
}

TEST(TextureSample, NonFiniteCoordinatesReadAnEdgeTexel) {
  const TextureMap map = TwoTexels();
  for (float u : {NAN, INFINITY, 1e20f}) {
    EXPECT_TRUE(std::isfinite(Sample(map, u, 0.5f, false).r)) << u;
  }
}

TEST(SurfaceLook, CutsAwayOnlyWhenMaskedAndBelowTheCutoff) {
  const TextureMap map = TwoTexels();
  SurfaceLook look;
  look.given = true;
  look.baseColor = &map;
  look.cutoff = 0.5f;
  EXPECT_FALSE(look.CutAway(0.25f, 0.5f)) << "opaque looks keep every hit";
  look.mask = true;
  EXPECT_TRUE(look.CutAway(0.25f, 0.5f));
  EXPECT_FALSE(look.CutAway(0.75f, 0.5f));
  look.uScale = 2;  // u 0.375 reads the texture at 0.75
  EXPECT_FALSE(look.CutAway(0.375f, 0.5f));
  look.factor.a = 0.4f;  // the factor scales the texture's alpha
  EXPECT_TRUE(look.CutAway(0.375f, 0.5f));
}

}  // namespace
}  // namespace app::preview
