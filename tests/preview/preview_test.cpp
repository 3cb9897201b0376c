// Tests of the preview: the tree shows, views differ, pictures repeat bit for bit, and odd
// inputs render or are refused with a reason.
#include "app/preview/preview.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/materials/image.h"
#include "host/operations.h"
#include "source/growth/records.h"
#include "tests/preview/grown_tree.h"

namespace app {
namespace {

using testing::GrowTree;

Image Render(const TreeOutput& tree, PreviewOptions options) {
  Image image;
  std::string error;
  EXPECT_TRUE(RenderPreview(tree, options, &image, &error)) << error;
  return image;
}

PreviewOptions Small(View view, int threads = 0) {
  PreviewOptions o;
  o.view = view;
  o.width = o.height = 96;
  o.threads = threads;
  return o;
}

// Sky is clearly bluer than it is red or green; bark, leaves and ground are not.
bool IsSky(const Image& image, int x, int y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  return p[2] > p[0] + 20 && p[2] > p[1];
}

// The share of non-sky pixels in the upper middle of the picture, above the horizon.
double NonSkyShareAboveCentre(const Image& image) {
  int count = 0, total = 0;
  for (int y = image.height / 6; y < image.height / 2 - 2; ++y) {
    for (int x = image.width / 3; x < 2 * image.width / 3; ++x, ++total) {
      if (!IsSky(image, x, y)) ++count;
    }
  }
  return static_cast<double>(count) / total;
}

TEST(Preview, TheTreeStandsOutOfTheSky) {
  auto t = GrowTree();
  ASSERT_FALSE(t->tree.output->FirstChild()->Next() == nullptr) << "no leaves grew";
  const Image image = Render(t->tree, Small(View::Front));
  EXPECT_GT(NonSkyShareAboveCentre(image), 0.2);
}

TEST(Preview, AnEmptyOutputShowsSkyAboveAndGroundBelow) {
  host::BaseObject empty(host::OBJECT_NULL);
  for (const host::BaseObject* output : {static_cast<const host::BaseObject*>(nullptr),
                                         static_cast<const host::BaseObject*>(&empty)}) {
    TreeOutput tree;
    tree.output = output;
    const Image image = Render(tree, Small(View::Front));
    EXPECT_EQ(NonSkyShareAboveCentre(image), 0.0);
    EXPECT_FALSE(IsSky(image, image.width / 2, image.height - 1));
  }
}

TEST(Preview, TheFourViewsDiffer) {
  auto t = GrowTree();
  const View views[] = {View::Front, View::Side, View::Top, View::ThreeQuarter};
  std::vector<Image> images;
  for (View v : views) images.push_back(Render(t->tree, Small(v)));
  for (size_t i = 0; i < images.size(); ++i) {
    for (size_t j = i + 1; j < images.size(); ++j) {
      EXPECT_NE(images[i].pixels, images[j].pixels)
          << ViewName(views[i]) << " and " << ViewName(views[j]);
    }
  }
}

TEST(Preview, ThePictureIsTheSameWhateverTheThreads) {
  auto t = GrowTree();
  const Image one = Render(t->tree, Small(View::ThreeQuarter, 1));
  const Image four = Render(t->tree, Small(View::ThreeQuarter, 4));
  const Image again = Render(t->tree, Small(View::ThreeQuarter, 4));
  EXPECT_EQ(one.pixels, four.pixels);
  EXPECT_EQ(four.pixels, again.pixels);
}

// The bark is shaded with the exporters' normals: without an angle limit every edge is smooth,
// whatever the angle, as in the exported files.
TEST(Preview, TheBarkIsShadedAsThePhongTagAsksTheExportsToo) {
  auto t = GrowTree();
  auto* mesh = static_cast<host::PolygonObject*>(t->output->FirstChild());
  auto render = [&](bool limit, double angle) {
    host::SetPhong(mesh, true, limit, angle);
    return Render(t->tree, Small(View::Front, 2));
  };
  const Image unlimited = render(false, 0.01);
  EXPECT_EQ(unlimited.pixels, render(true, std::numbers::pi).pixels);
  EXPECT_NE(unlimited.pixels, render(true, 0.01).pixels);
  host::SetPhong(mesh, false, false, 0);
  EXPECT_NE(unlimited.pixels, Render(t->tree, Small(View::Front, 2)).pixels)
      << "flat without a tag";
}

TEST(Preview, NonSquarePicturesHaveTheirSize) {
  TreeOutput tree;
  PreviewOptions o = Small(View::Side);
  o.width = 40, o.height = 17;
  const Image image = Render(tree, o);
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(image.height, 17);
  EXPECT_EQ(image.pixels.size(), 40u * 17u * 3u);
}

TEST(Preview, OddInstancesAndMeshesRender) {
  auto t = GrowTree();
  host::BaseObject* output = t->output.get();
  // An instance without a source, one of zero scale, one of an empty source, a bad polygon.
  host::AllocateInstanceObject()->InsertUnder(output);
  host::BaseObject* flat = host::AllocateInstanceObject();
  flat->SetReferenceObject(t->leaf);
  flat->SetScale({0, 0, 0});
  flat->InsertUnder(output);
  std::unique_ptr<host::PolygonObject> empty(host::AllocatePolygonObject(0, 0));
  host::BaseObject* hollow = host::AllocateInstanceObject();
  hollow->SetReferenceObject(empty.get());
  hollow->InsertUnder(output);
  auto* mesh = static_cast<host::PolygonObject*>(output->FirstChild());
  mesh->Polygons()[0] = {0, -1, mesh->PointCount(), 3};
  const Image image = Render(t->tree, Small(View::ThreeQuarter));
  EXPECT_GT(NonSkyShareAboveCentre(image), 0.1);
}

// A mesh of a 20-unit box at `at` and two loose points spanning -60..60 on every axis, so that
// the framing is centred on the origin whatever the box's place.
std::unique_ptr<host::BaseObject> MarkerOutput(host::Vector at) {
  auto output = std::make_unique<host::BaseObject>(host::OBJECT_NULL);
  host::PolygonObject* mesh = host::AllocatePolygonObject(10, 6);
  for (int i = 0; i < 8; ++i) {
    mesh->Points()[i] = {at.x + ((i & 1) ? 10 : -10), at.y + ((i & 2) ? 10 : -10),
                         at.z + ((i & 4) ? 10 : -10)};
  }
  mesh->Points()[8] = {-60, -60, -60};
  mesh->Points()[9] = {60, 60, 60};
  const host::Polygon faces[6] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (int i = 0; i < 6; ++i) mesh->Polygons()[i] = faces[i];
  mesh->InsertUnder(output.get());
  return output;
}

// The mean column and row of bark-coloured pixels (redder than green and blue), in [0, 1].
bool BarkCentre(const Image& image, double* x, double* y) {
  double sx = 0, sy = 0;
  int n = 0;
  for (int row = 0; row < image.height; ++row) {
    for (int col = 0; col < image.width; ++col) {
      const uint8_t* p = &image.pixels[(static_cast<size_t>(row) * image.width + col) * 3];
      if (p[0] > p[1] && p[0] > p[2]) sx += col, sy += row, ++n;
    }
  }
  if (n == 0) return false;
  *x = sx / n / image.width;
  *y = sy / n / image.height;
  return true;
}

struct SideCase {
  const char* name;
  View view;
  host::Vector at;
  bool right, up;  // where in the picture the box must show, seen from the centre
};

class PreviewOrientation : public ::testing::TestWithParam<SideCase> {};

TEST_P(PreviewOrientation, MatchesTheExportInARightHandedViewer) {
  auto output = MarkerOutput(GetParam().at);
  TreeOutput tree;
  tree.output = output.get();
  const Image image = Render(tree, Small(GetParam().view));
  double x = 0, y = 0;
  ASSERT_TRUE(BarkCentre(image, &x, &y));
  EXPECT_EQ(x > 0.55, GetParam().right) << x;
  EXPECT_EQ(y < 0.45, GetParam().up) << y;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewOrientation,
    ::testing::Values(SideCase{"FrontPlusXRight", View::Front, {40, 40, 0}, true, true},
                      SideCase{"SidePlusZRight", View::Side, {0, 40, 40}, true, true},
                      SideCase{"TopPlusZUp", View::Top, {0, 0, 40}, false, true},
                      SideCase{"TopPlusXRight", View::Top, {40, 0, 0}, true, false},
                      SideCase{
                          "ThreeQuarterPlusXRight", View::ThreeQuarter, {40, 40, 0}, true, true}),
    [](const ::testing::TestParamInfo<SideCase>& c) { return std::string(c.param.name); });

// A material whose base colour is a w×h texture of `pixel(x, y)` (RGBA bytes), encoded as PNG.
template <typename Pixel>
Material TexturedMaterial(const char* name, int w, int h, Pixel pixel) {
  Image image;
  image.width = w, image.height = h, image.channels = 4;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::array<uint8_t, 4> p = pixel(x, y);
      image.pixels.insert(image.pixels.end(), p.begin(), p.end());
    }
  }
  auto texture = std::make_shared<Texture>();
  texture->name = std::string(name) + "_color";
  texture->mimeType = "image/png";
  std::string bytes, error;
  EXPECT_TRUE(EncodePng(image, &bytes, &error)) << error;
  texture->bytes = std::move(bytes);
  Material m;
  m.name = name;
  m.baseColor = texture;
  return m;
}

// A leaf card of side 100 in the xy plane around the origin, facing the front camera, its
// texture's left edge (u 0) at x -50 and its top (v 0) at y 50; and an output of one instance
// of it, framed by a mesh of two loose points spanning -60..60.
struct CardScene {
  std::unique_ptr<host::BaseObject> output = std::make_unique<host::BaseObject>(host::OBJECT_NULL);
  std::unique_ptr<host::PolygonObject> card{host::AllocatePolygonObject(4, 1)};
  TreeOutput tree;

  explicit CardScene(bool withLeaf = true) {
    const host::Vector corners[4] = {{-50, 50, 0}, {50, 50, 0}, {50, -50, 0}, {-50, -50, 0}};
    for (int i = 0; i < 4; ++i) card->Points()[i] = corners[i];
    card->Polygons()[0] = {0, 1, 2, 3};
    const host::UVWHandle uvw =
        host::UVWWriteHandle(host::AttachVariableTag(card.get(), host::TAG_UVW, 1));
    host::SetUVW(uvw, 0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    host::PolygonObject* frame = host::AllocatePolygonObject(2, 1);
    frame->Points()[0] = {-60, -60, -60};
    frame->Points()[1] = {60, 60, 60};
    frame->Polygons()[0] = {0, 0, 0, 0};
    frame->InsertUnder(output.get());
    if (withLeaf) {
      host::BaseObject* instance = host::AllocateInstanceObject();
      instance->SetReferenceObject(card.get());
      instance->InsertUnder(output.get());
    }
    tree.output = output.get();
    tree.leafSources[0] = card.get();
  }
};

// Left half of the texture transparent, right half an opaque orange.
Material HalfCutLeaf(AlphaMode mode) {
  Material m = TexturedMaterial("leaf", 8, 8, [](int x, int) {
    return std::array<uint8_t, 4>{230, 120, 20, static_cast<uint8_t>(x < 4 ? 0 : 255)};
  });
  m.alphaMode = mode;
  m.doubleSided = true;
  return m;
}

TEST(PreviewMaterials, AMaskedLeafShowsTheSkyWhereItsAlphaCutsItAway) {
  struct Case {
    AlphaMode mode;
    bool leftIsSky;
  };
  for (const Case c : {Case{AlphaMode::Mask, true}, Case{AlphaMode::Opaque, false}}) {
    CardScene scene;
    scene.tree.leafMaterials[0] = HalfCutLeaf(c.mode);
    const Image image = Render(scene.tree, Small(View::Front));
    const int row = image.height * 2 / 5;  // above the horizon
    EXPECT_EQ(IsSky(image, image.width * 3 / 8, row), c.leftIsSky);
    EXPECT_FALSE(IsSky(image, image.width * 5 / 8, row));
  }
}

// Wholly cut away, the leaf is not there at all: neither seen nor casting a shadow.
TEST(PreviewMaterials, ALeafCutAwayEverywhereLeavesThePictureAsWithoutIt) {
  CardScene scene;
  scene.tree.leafMaterials[0] = TexturedMaterial("leaf", 4, 4, [](int, int) {
    return std::array<uint8_t, 4>{0, 255, 0, 10};
  });
  scene.tree.leafMaterials[0].alphaMode = AlphaMode::Mask;
  CardScene bare(false);
  for (View view : {View::Front, View::ThreeQuarter, View::Top}) {
    EXPECT_EQ(Render(scene.tree, Small(view)).pixels, Render(bare.tree, Small(view)).pixels)
        << ViewName(view);
  }
}

TEST(PreviewMaterials, ATexturedPictureIsTheSameWhateverTheThreads) {
  CardScene scene;
  scene.tree.leafMaterials[0] = HalfCutLeaf(AlphaMode::Mask);
  const Image one = Render(scene.tree, Small(View::ThreeQuarter, 1));
  EXPECT_EQ(one.pixels, Render(scene.tree, Small(View::ThreeQuarter, 4)).pixels);
}

// Magenta (red and blue well above green) is nothing the preview's own look makes.
int MagentaPixels(const Image& image) {
  int n = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 3) {
    const uint8_t* p = &image.pixels[i];
    if (p[0] > p[1] + 40 && p[2] > p[1] + 40) ++n;
  }
  return n;
}

TEST(PreviewMaterials, TheBarkShowsItsTexture) {
  auto output = MarkerOutput({0, 0, 0});
  TreeOutput tree;
  tree.output = output.get();
  EXPECT_EQ(MagentaPixels(Render(tree, Small(View::ThreeQuarter))), 0);
  tree.bark = TexturedMaterial("bark", 4, 4, [](int, int) {
    return std::array<uint8_t, 4>{220, 30, 200, 255};
  });
  EXPECT_GT(MagentaPixels(Render(tree, Small(View::ThreeQuarter))), 100);
}

TEST(PreviewMaterials, ATextureThatCannotBeDecodedIsRefusedNamingItsMaterial) {
  CardScene scene;
  scene.tree.leafMaterials[1] = HalfCutLeaf(AlphaMode::Mask);
  auto broken = std::make_shared<Texture>(*scene.tree.leafMaterials[1].baseColor);
  broken->bytes = std::string(broken->bytes.view().substr(0, broken->bytes.size() / 2));
  scene.tree.leafMaterials[1].baseColor = broken;
  Image image;
  std::string error;
  EXPECT_FALSE(RenderPreview(scene.tree, Small(View::Front), &image, &error));
  EXPECT_NE(error.find("the leaf material of slot 1's texture \"leaf_color\""), std::string::npos)
      << error;
}

struct SizeCase {
  int width, height;
};

class PreviewRefusesSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PreviewRefusesSize, WithAReason) {
  TreeOutput tree;
  PreviewOptions o;
  o.width = GetParam().width;
  o.height = GetParam().height;
  Image image;
  std::string error;
  EXPECT_FALSE(RenderPreview(tree, o, &image, &error));
  EXPECT_NE(error.find("1 to 16384 pixels"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewRefusesSize,
                         ::testing::Values(SizeCase{0, 64}, SizeCase{64, 0}, SizeCase{-3, 64},
                                           SizeCase{16385, 64}, SizeCase{64, 16385}));

TEST(Preview, RefusesSampleCountsOutOfRange) {
  TreeOutput tree;
  Image image;
  std::string error;
  for (int samples : {0, 65}) {
    PreviewOptions o = Small(View::Front);
    o.samplesPerPixel = samples;
    EXPECT_FALSE(RenderPreview(tree, o, &image, &error));
    EXPECT_NE(error.find("samples per pixel"), std::string::npos) << error;
  }
}

// A cancelled preview gives no picture; the same options, not cancelled, give one.
TEST(Preview, ACancelledRenderingGivesNoPicture) {
  auto t = GrowTree();
  std::atomic<bool> cancel{true};
  PreviewOptions o = Small(View::Front);
  o.cancel = &cancel;
  Image image;
  image.width = 7;
  std::string error;
  EXPECT_FALSE(RenderPreview(t->tree, o, &image, &error));
  EXPECT_EQ(error, "interrupted");
  EXPECT_EQ(image.width, 7);
  cancel = false;
  EXPECT_TRUE(RenderPreview(t->tree, o, &image, &error)) << error;
}

TEST(Preview, ParsesTheViewNames) {
  struct Case {
    const char* name;
    bool ok;
    View view;
  };
  const Case cases[] = {{"front", true, View::Front},
                        {"side", true, View::Side},
                        {"top", true, View::Top},
                        {"three-quarter", true, View::ThreeQuarter},
                        {"threequarter", true, View::ThreeQuarter},
                        {"Front", false, View::Front},
                        {"", false, View::Front},
                        {"back", false, View::Front}};
  for (const Case& c : cases) {
    View view = View::Front;
    EXPECT_EQ(ParseView(c.name, &view), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(view, c.view) << c.name;
      EXPECT_TRUE(ParseView(ViewName(view), &view));
      EXPECT_EQ(view, c.view) << c.name;
    }
  }
}

}  // namespace
}  // namespace app
