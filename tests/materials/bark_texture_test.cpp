// Tests of the generated bark: it repeats bit for bit, wraps both ways, follows the look's
// colour, and its normals follow glTF's convention.
#include "app/materials/bark_texture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/materials/texture_hash.h"

namespace app {
namespace {

struct PatternCase {
  const char* name;
  BarkPattern pattern;
  uint64_t color, normal, occlusion;  // the pixels' hashes, pinned
};

const PatternCase PATTERNS[] = {
    {"furrowed", BarkPattern::Furrowed, 17112790325961263964u, 12685730188853150249u,
     9551595178796501313u},
    {"smooth", BarkPattern::Smooth, 4595075157872563953u, 11568173307376746717u,
     11640071722140294047u},
    {"birch", BarkPattern::Birch, 461976774185650796u, 4026595434987493323u, 17245076284003652996u},
    {"plated", BarkPattern::Plated, 2607092410244661706u, 17733019712617681014u,
     8396885229900465922u},
    {"fibrous", BarkPattern::Fibrous, 14432899090865648147u, 6495785460012616871u,
     5809833429700361843u},
};

BarkLook LookOf(BarkPattern pattern) {
  BarkLook look;
  look.pattern = pattern;
  return look;
}

// The default look's images of each pattern, made once for the tests that only read them.
const BarkImages& ImagesOf(BarkPattern pattern) {
  static std::map<BarkPattern, BarkImages> made;
  auto found = made.find(pattern);
  if (found == made.end()) found = made.emplace(pattern, MakeBarkImages(LookOf(pattern))).first;
  return found->second;
}

// The mean absolute difference of each channel between column a and column b (or rows).
double ColumnDifference(const Image& image, int a, int b) {
  double sum = 0;
  for (int row = 0; row < image.height; ++row) {
    for (int k = 0; k < image.channels; ++k) {
      const size_t base = static_cast<size_t>(row) * image.width;
      sum += std::abs(image.pixels[(base + a) * image.channels + k] -
                      image.pixels[(base + b) * image.channels + k]);
    }
  }
  return sum / (image.height * image.channels);
}

double RowDifference(const Image& image, int a, int b) {
  double sum = 0;
  const size_t stride = static_cast<size_t>(image.width) * image.channels;
  for (size_t i = 0; i < stride; ++i) {
    sum += std::abs(image.pixels[a * stride + i] - image.pixels[b * stride + i]);
  }
  return sum / stride;
}

// Across the wrap an image changes no more than between neighbouring columns (rows) inside,
// taking the largest such change.
void ExpectWraps(const Image& image, const std::string& what) {
  double inside = 0;
  for (int c = 0; c + 1 < image.width; ++c)
    inside = std::max(inside, ColumnDifference(image, c, c + 1));
  EXPECT_LE(ColumnDifference(image, image.width - 1, 0), inside) << what << " across u";
  inside = 0;
  for (int r = 0; r + 1 < image.height; ++r)
    inside = std::max(inside, RowDifference(image, r, r + 1));
  EXPECT_LE(RowDifference(image, image.height - 1, 0), inside) << what << " across v";
}

TEST(BarkTexture, EachPatternRepeatsBitForBitAndIsPinned) {
  for (const PatternCase& c : PATTERNS) {
    const BarkImages& a = ImagesOf(c.pattern);
    const BarkImages b = MakeBarkImages(LookOf(c.pattern));
    EXPECT_EQ(a.color.pixels, b.color.pixels) << c.name;
    EXPECT_EQ(a.normal.pixels, b.normal.pixels) << c.name;
    EXPECT_EQ(a.occlusion.pixels, b.occlusion.pixels) << c.name;
    EXPECT_EQ(HashOf(a.color.pixels), c.color) << c.name;
    EXPECT_EQ(HashOf(a.normal.pixels), c.normal) << c.name;
    EXPECT_EQ(HashOf(a.occlusion.pixels), c.occlusion) << c.name;
  }
}

TEST(BarkTexture, EveryImageIsSquareRgbAndWrapsBothWays) {
  for (const PatternCase& c : PATTERNS) {
    const BarkImages& images = ImagesOf(c.pattern);
    for (const Image* image : {&images.color, &images.normal, &images.occlusion}) {
      EXPECT_EQ(image->width, BARK_TEXTURE_SIDE);
      EXPECT_EQ(image->height, BARK_TEXTURE_SIDE);
      EXPECT_EQ(image->channels, 3);
      ExpectWraps(*image, c.name);
    }
  }
}

TEST(BarkTexture, PatternsDiffer) {
  std::set<std::vector<uint8_t>> colors, normals;
  for (const PatternCase& c : PATTERNS) {
    const BarkImages& images = ImagesOf(c.pattern);
    colors.insert(images.color.pixels);
    normals.insert(images.normal.pixels);
  }
  EXPECT_EQ(colors.size(), std::size(PATTERNS));
  EXPECT_EQ(normals.size(), std::size(PATTERNS));
}

// Ridges run along v: the normals lean across the image (R) more than up or down it (G).
TEST(BarkTexture, RidgesRunDownTheImage) {
  for (BarkPattern pattern : {BarkPattern::Furrowed, BarkPattern::Smooth, BarkPattern::Fibrous}) {
    const Image& normal = ImagesOf(pattern).normal;
    double across = 0, down = 0;
    for (size_t i = 0; i < normal.pixels.size(); i += 3) {
      across += std::abs(normal.pixels[i] - 128);
      down += std::abs(normal.pixels[i + 1] - 128);
    }
    EXPECT_GT(across, 2 * down) << static_cast<int>(pattern);
  }
}

TEST(BarkTexture, ColourMeanFollowsTheLookAndMetalIsZero) {
  for (const PatternCase& c : PATTERNS) {
    BarkLook look = LookOf(c.pattern);
    look.color = {0.5f, 0.35f, 0.2f};
    const BarkImages images = MakeBarkImages(look);
    const size_t pixels = images.color.pixels.size() / 3;
    for (int k = 0; k < 3; ++k) {
      double sum = 0;
      for (size_t i = 0; i < pixels; ++i) sum += images.color.pixels[3 * i + k];
      EXPECT_NEAR(sum / pixels / 255.0, look.color[k], 0.02) << c.name << " channel " << k;
    }
    for (size_t i = 0; i < pixels; ++i) {
      ASSERT_EQ(images.occlusion.pixels[3 * i + 2], 0) << c.name;
    }
  }
}

// A ramp rising to the right tilts the normal left; one rising down the image tilts it toward
// the top, glTF's +y; a flat field points straight out.
TEST(NormalMap, FollowsGltfTangentSpace) {
  constexpr int SIDE = 8;
  struct Case {
    const char* name;
    double dCol, dRow;  // slope of the height per column and per row
    bool redLow, redHigh, greenLow, greenHigh;
  };
  const Case cases[] = {
      {"flat", 0, 0, false, false, false, false},
      {"rising right", 0.1, 0, true, false, false, false},
      {"rising left", -0.1, 0, false, true, false, false},
      {"rising down", 0, 0.1, false, false, false, true},
      {"rising up", 0, -0.1, false, false, true, false},
  };
  for (const Case& c : cases) {
    std::vector<double> height(SIDE * SIDE);
    for (int r = 0; r < SIDE; ++r) {
      for (int col = 0; col < SIDE; ++col) height[r * SIDE + col] = c.dCol * col + c.dRow * r;
    }
    const Image normal = NormalMapOfHeight(height.data(), SIDE, 1.0);
    const uint8_t* p = &normal.pixels[(3 * SIDE + 3) * 3];  // inside, away from the wrap
    EXPECT_EQ(p[0] < 124, c.redLow) << c.name;
    EXPECT_EQ(p[0] > 131, c.redHigh) << c.name;
    EXPECT_EQ(p[1] < 124, c.greenLow) << c.name;
    EXPECT_EQ(p[1] > 131, c.greenHigh) << c.name;
    EXPECT_GT(p[2], 240) << c.name;
  }
}

}  // namespace
}  // namespace app
