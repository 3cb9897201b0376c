// Tests of the stand's picture: placed trees show where they stand and turn as the file turns
// them, the picture repeats bit for bit, an empty stand is bare ground, and the tree output may
// go once added.
#include "app/preview/stand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "host/operations.h"
#include "tests/preview/grown_tree.h"

namespace app {
namespace {

using testing::GrowTree;

constexpr double METRES_PER_UNIT = 0.02;  // the grown tree stands about 6 m tall
constexpr double AREA = 16;               // metres each way

PreviewOptions Small() {
  PreviewOptions o;
  o.width = 128;
  o.height = 80;
  o.samplesPerPixel = 1;
  return o;
}

// A renderer holding one grown tree, its output freed once added.
std::unique_ptr<StandRenderer> OneTreeStand() {
  auto stand = std::make_unique<StandRenderer>();
  auto grown = GrowTree();
  std::string error;
  EXPECT_TRUE(stand->AddTree(grown->tree, METRES_PER_UNIT, {}, &error)) << error;
  return stand;
}

Image Render(StandRenderer& stand, const std::vector<StandTreeAt>& placements) {
  Image image;
  std::string error;
  EXPECT_TRUE(stand.Render(placements, AREA, AREA, Small(), &image, &error)) << error;
  return image;
}

// Where a picture differs from the bare ground's: how many pixels and their mean column and row.
struct Shown {
  size_t pixels = 0;
  double x = 0, y = 0;
};

Shown Difference(const Image& picture, const Image& bare) {
  Shown shown;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const size_t at = 3 * (static_cast<size_t>(y) * picture.width + x);
      int change = 0;
      for (int k = 0; k < 3; ++k) change += std::abs(picture.pixels[at + k] - bare.pixels[at + k]);
      if (change < 24) continue;
      ++shown.pixels;
      shown.x += x, shown.y += y;
    }
  }
  if (shown.pixels) shown.x /= shown.pixels, shown.y /= shown.pixels;
  return shown;
}

TEST(StandPicture, AnEmptyStandIsGroundAndPlacementsWithoutATreeAreLeftOut) {
  auto stand = OneTreeStand();
  const Image bare = Render(*stand, {});
  ASSERT_EQ(bare.width, 128);
  ASSERT_EQ(bare.height, 80);
  // Seen 30 degrees from above, the picture is ground to its top edge: green over red and blue.
  for (size_t at = 0; at < bare.pixels.size(); at += 3) {
    ASSERT_GT(bare.pixels[at + 1], bare.pixels[at]) << at / 3;
    ASSERT_GT(bare.pixels[at + 1], bare.pixels[at + 2]) << at / 3;
  }
  EXPECT_EQ(Render(*stand, {{1, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, {0, NAN, 0, 0, 1}}).pixels,
            bare.pixels);
}

TEST(StandPicture, MoreTreesShowMoreAndThePictureRepeats) {
  auto stand = OneTreeStand();
  const Image bare = Render(*stand, {});
  std::vector<StandTreeAt> nine;
  for (int i = 0; i < 9; ++i) nine.push_back({0, 5.0 * (i % 3 - 1), 5.0 * (i / 3 - 1), i * 0.7, 1});
  const Image one = Render(*stand, {{0, 0, 0, 0, 1}});
  const Image many = Render(*stand, nine);
  const double total = static_cast<double>(bare.width) * bare.height;
  const double oneShare = Difference(one, bare).pixels / total;
  const double manyShare = Difference(many, bare).pixels / total;
  EXPECT_GT(oneShare, 0.005);
  EXPECT_LT(oneShare, 0.2);
  EXPECT_GT(manyShare, 4 * oneShare);
  EXPECT_LT(manyShare, 0.8);
  EXPECT_EQ(Render(*stand, nine).pixels, many.pixels);
}

// The file's +x is to the right and its +z towards the camera, lower in the picture, as the
// stand's glTF shows in a viewer from the same side.
TEST(StandPicture, APlacementStandsWhereThePlanSays) {
  auto stand = OneTreeStand();
  const Image bare = Render(*stand, {});
  const Shown centre = Difference(Render(*stand, {{0, 0, 0, 0, 1}}), bare);
  struct Case {
    double x, z;
    int right, down;  // the sign of the shift from the centred tree's place
  };
  for (const Case& c :
       {Case{5, 0, 1, 0}, Case{-5, 0, -1, 0}, Case{0, 5, 0, 1}, Case{0, -5, 0, -1}}) {
    const Shown moved = Difference(Render(*stand, {{0, c.x, c.z, 0, 1}}), bare);
    ASSERT_GT(moved.pixels, 0u);
    if (c.right) {
      EXPECT_GT((moved.x - centre.x) * c.right, 5) << c.x << ", " << c.z;
    }
    if (c.down) {
      EXPECT_GT((moved.y - centre.y) * c.down, 2) << c.x << ", " << c.z;
    }
  }
}

// A log lying along the host's +x from the origin, `length` long: where it points shows a turn.
struct Log {
  std::unique_ptr<host::BaseObject> output{host::AllocateObject(host::OBJECT_NULL)};
  TreeOutput tree;
};
std::unique_ptr<Log> LogAlongX(double length) {
  auto log = std::make_unique<Log>();
  host::PolygonObject* mesh = host::AllocatePolygonObject(8, 6);
  for (int i = 0; i < 8; ++i) {
    mesh->Points()[i] = {(i & 1) ? length : 0.0, (i & 2) ? 40.0 : 0.0, (i & 4) ? 20.0 : -20.0};
  }
  const host::Polygon faces[6] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (int i = 0; i < 6; ++i) mesh->Polygons()[i] = faces[i];
  mesh->InsertUnder(log->output.get());
  log->tree.output = log->output.get();
  return log;
}

// A yaw turns as the glTF's rotation about y does: the file's +x towards its -z, away from the
// camera and up the picture.
TEST(StandPicture, AYawTurnsTheTreeAsTheFileDoes) {
  StandRenderer stand;
  std::string error;
  ASSERT_TRUE(stand.AddTree(LogAlongX(250)->tree, METRES_PER_UNIT, {}, &error)) << error;
  const Image bare = Render(stand, {});
  const Shown lying = Difference(Render(stand, {{0, 0, 0, 0, 1}}), bare);
  const Shown turned = Difference(Render(stand, {{0, 0, 0, std::numbers::pi / 2, 1}}), bare);
  ASSERT_GT(lying.pixels, 0u);
  ASSERT_GT(turned.pixels, 0u);
  EXPECT_GT(lying.x, bare.width / 2 + 5);
  EXPECT_LT(turned.y, lying.y - 3);
}

TEST(StandPicture, RefusesBadOptions) {
  StandRenderer stand;
  PreviewOptions options = Small();
  options.width = 0;
  Image image;
  std::string error;
  EXPECT_FALSE(stand.Render({}, AREA, AREA, options, &image, &error));
  EXPECT_NE(error.find("the preview size is 0x80"), std::string::npos) << error;
}

}  // namespace
}  // namespace app
