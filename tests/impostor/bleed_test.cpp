// Tests of the bleed: colour spreads into transparent texels a few texels out, never past the
// rectangle, and alpha stays as it was.
#include "app/impostor/bleed.h"

#include <gtest/gtest.h>

namespace app::impostor {
namespace {

// A 12x12 atlas, transparent black, with one opaque red texel at (3, 3) and normals flat.
struct Atlas {
  Image color{12, 12, 4, std::vector<uint8_t>(12 * 12 * 4)};
  Image normal{12, 12, 3, std::vector<uint8_t>(12 * 12 * 3, 128)};
  Atlas() {
    uint8_t* red = &color.pixels[(3 * 12 + 3) * 4];
    red[0] = 200, red[3] = 255;
    normal.pixels[(3 * 12 + 3) * 3 + 2] = 255;
  }
  const uint8_t* At(int x, int y) const { return &color.pixels[(y * 12 + x) * 4]; }
};

TEST(Bleed, ColourReachesTheBleedDistanceWithinTheRectangleOnly) {
  Atlas a;
  Bleed({0, 0, 10, 10}, &a.color, &a.normal);
  struct Case {
    int x, y;
    bool reached;
  };
  const Case cases[] = {{4, 3, true},   {3 + BLEED_TEXELS, 3 + BLEED_TEXELS, true},
                        {0, 0, true},   {3 + BLEED_TEXELS + 1, 3, false},
                        {10, 3, false}, {11, 11, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    EXPECT_EQ(a.At(c.x, c.y)[0], c.reached ? 200 : 0);
    EXPECT_EQ(a.At(c.x, c.y)[3], 0);  // still transparent
    EXPECT_EQ(a.normal.pixels[(c.y * 12 + c.x) * 3 + 2], c.reached ? 255 : 128);
  }
  EXPECT_EQ(a.At(3, 3)[3], 255);
}

TEST(Bleed, ARectangleWithNothingCoveredStaysAsItIs) {
  Atlas a;
  const Image before = a.color;
  Bleed({6, 6, 6, 6}, &a.color, &a.normal);
  EXPECT_EQ(a.color.pixels, before.pixels);
}

}  // namespace
}  // namespace app::impostor
