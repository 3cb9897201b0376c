// Tests of the impostor: every view shows the tree, its alpha is the tree's silhouette, the
// views on one axis mirror each other, the cards stand where their pictures do, the bytes repeat
// on any thread count and bad options are refused with their rule.
#include "app/impostor/impostor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/operations.h"
#include "tests/preview/grown_tree.h"

namespace app {
namespace {

using testing::GrowTree;
using testing::TestTree;

// Grown once on the first call and then shared by the tests, since growing is far dearer than
// reading. The tree is handed out const, so no test can change what the next one sees.
const TestTree& Tree() {
  static const std::unique_ptr<TestTree> tree = GrowTree(2);
  return *tree;
}

// A valid starting point for the tests: the smaller atlas keeps renderings quick, and 0 threads
// means all cores. Tests that need another option change it on the returned copy.
ImpostorOptions Small(int threads = 0) {
  ImpostorOptions o;
  o.atlasSize = 512;
  o.threads = threads;
  return o;
}

// Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value. After
// a failed rendering the caller therefore still gets an impostor, perhaps an empty one, and goes
// on with it.
Impostor Render(const ImpostorOptions& options) {
  Impostor impostor;
  std::string error;
  EXPECT_TRUE(RenderImpostor(Tree().tree, options, &impostor, &error)) << error;
  return impostor;
}

// One rendering of the small options, made on first use and kept for the tests that only read it.
// A test that varies the options has to call Render itself.
const Impostor& Default() {
  static const Impostor impostor = Render(Small());
  return impostor;
}

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 Sub(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The order of the arguments decides the sign: Cross(a, b) is the opposite of Cross(b, a). The
// winding check of the cards rests on this.
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Of(const std::array<float, 3>& a) {
  return {a[0], a[1], a[2]};
}
// Positions and normals are flat lists of three floats per vertex, so vertex 5 is read from
// entries 15, 16 and 17. There is no range check; the caller keeps i below a third of the list's
// size.
V3 Vertex(const std::vector<float>& v, size_t i) {
  return {v[3 * i], v[3 * i + 1], v[3 * i + 2]};
}

// The covered texels (alpha at least half) of a view's rectangle, row by row.
std::vector<bool> Mask(const Impostor& impostor, const ImpostorView& view) {
  std::vector<bool> mask;
  for (int y = 0; y < view.rect.height; ++y) {
    for (int x = 0; x < view.rect.width; ++x) {
      // The rectangle's own x and y are added because rows are as wide as the whole atlas, not the
      // view. In an atlas 512 wide, texel (3, 2) of a rectangle at (10, 20) is number 22 * 512 +
      // 13 = 11277.
      const size_t at =
          static_cast<size_t>(view.rect.y + y) * impostor.color.width + view.rect.x + x;
      mask.push_back(impostor.color.pixels[at * 4 + 3] >= 128);
    }
  }
  return mask;
}

// A coarse grid of `mask` (rows of `width`): a block of BLOCK x BLOCK texels is set where any of
// its texels is. Branches a texel wide flicker between neighbouring texels with the sampling;
// blocks compare what the tree covers, not how each edge texel rounds.
constexpr int BLOCK = 4;
std::vector<bool> Coarse(const std::vector<bool>& mask, int width) {
  const int height = static_cast<int>(mask.size()) / width;
  // Rounded up, so that a last, partial block still has a place: a width of 10 gives (10 + 3) / 4
  // = 3 blocks, the third only two texels wide.
  const int bw = (width + BLOCK - 1) / BLOCK, bh = (height + BLOCK - 1) / BLOCK;
  std::vector<bool> coarse(static_cast<size_t>(bw) * bh);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (mask[static_cast<size_t>(y) * width + x]) {
        // Integer division finds the block: texel (9, 6) falls in block (2, 1).
        coarse[static_cast<size_t>(y / BLOCK) * bw + x / BLOCK] = true;
      }
    }
  }
  return coarse;
}

// Intersection over union of two masks.
double Overlap(const std::vector<bool>& a, const std::vector<bool>& b) {
  int both = 0, either = 0;
  // Both masks must have the same size, as b is read at a's indices. With three texels set in each
  // and two of them shared, both is 2, either is 4 and the result 0.5. Two masks with nothing set
  // count as equal, which also avoids dividing by zero.
  for (size_t i = 0; i < a.size(); ++i) both += a[i] && b[i], either += a[i] || b[i];
  return either ? static_cast<double>(both) / either : 1;
}

// Every triangle of the tree, from its polygons and its leaf instances' polygons, in the
// output's space: the silhouette, found without the ray tracer.
std::vector<std::array<V3, 3>> Triangles(const TreeOutput& tree) {
  std::vector<std::array<V3, 3>> triangles;
  auto add = [&](const host::PolygonObject& mesh, const host::Matrix& m) {
    auto at = [&](int32_t i) {
      // Places the point by the object's matrix: v1, v2 and v3 are the images of the three axes,
      // and the offset is added last.
      const host::Vector p = mesh.Points()[i];
      return V3{m.offset.x + p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x,
                m.offset.y + p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y,
                m.offset.z + p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z};
    };
    for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
      const host::Polygon& q = mesh.Polygons()[i];
      triangles.push_back({at(q.a), at(q.b), at(q.c)});
      // A polygon with c equal to d is a triangle and is complete already. A quadrangle is cut
      // along its diagonal from a to c, and both halves keep the winding.
      if (q.c != q.d) triangles.push_back({at(q.a), at(q.c), at(q.d)});
    }
  };
  // Only the direct children of the output are walked, and objects of other types are passed over.
  for (const host::BaseObject* o = tree.output->FirstChild(); o; o = o->Next()) {
    if (o->Type() == host::OBJECT_POLYGON) {
      add(*static_cast<const host::PolygonObject*>(o), o->LocalMatrix());
    } else if (o->Type() == host::OBJECT_INSTANCE) {
      // The geometry comes from the referenced object, but the placement from the instance itself.
      // The cast is unchecked, so an instance here has to refer to a polygon object.
      add(*static_cast<const host::PolygonObject*>(o->ReferenceObject()), o->LocalMatrix());
    }
  }
  return triangles;
}

// The texels of view `index` whose centres the tree's triangles cover, projected onto the plane
// of its card (taken from the mesh: quad `index`, corners bottom-left, top-left, top-right,
// bottom-right).
std::vector<bool> ProjectedSilhouette(const Impostor& impostor, size_t index) {
  const ImpostorView& view = impostor.views[index];
  const std::vector<float>& p = impostor.mesh.positions;
  const V3 bottomLeft = Vertex(p, 4 * index), topRight = Vertex(p, 4 * index + 2);
  const V3 right = Of(view.right), up = Of(view.up);
  // Measures the card along the view's own axes. Two opposite corners are enough, since the card
  // is a rectangle with its sides along right and up.
  const double x0 = Dot(bottomLeft, right), x1 = Dot(topRight, right);
  const double y0 = Dot(bottomLeft, up), y1 = Dot(topRight, up);
  const int w = view.rect.width, h = view.rect.height;
  std::vector<bool> mask(static_cast<size_t>(w) * h);
  for (const auto& t : Triangles(Tree().tree)) {
    double px[3], py[3];
    for (int k = 0; k < 3; ++k) {
      // Scales the distance from the card's left edge to texels: with x0 = -5, x1 = 5 and w = 100,
      // a point at 0 along right lands at 50. Depth is dropped, as in a parallel projection.
      px[k] = (Dot(t[k], right) - x0) / (x1 - x0) * w;
      py[k] = (y1 - Dot(t[k], up)) / (y1 - y0) * h;  // rows from the top
    }
    // The triangle's bounding box, clamped to the rectangle, limits the texels to test. It may
    // take in a row or column too many, which the edge test below then rejects.
    const int cx0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))));
    const int cx1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))));
    const int cy0 = std::max(0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}))));
    const int cy1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({py[0], py[1], py[2]}))));
    // Twice the signed area of the triangle made by edge a-b and the point, so its sign tells on
    // which side of the edge the point lies.
    auto edge = [&](int a, int b, double x, double y) {
      return (px[b] - px[a]) * (y - py[a]) - (py[b] - py[a]) * (x - px[a]);
    };
    for (int y = cy0; y <= cy1; ++y) {
      for (int x = cx0; x <= cx1; ++x) {
        const double cx = x + 0.5, cy = y + 0.5;
        const double e0 = edge(0, 1, cx, cy), e1 = edge(1, 2, cx, cy), e2 = edge(2, 0, cx, cy);
        // Either sign is accepted, because a triangle seen from behind winds the other way in the
        // projection and still covers the texel. A centre exactly on an edge counts as covered.
        if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) {
          mask[static_cast<size_t>(y) * w + x] = true;
        }
      }
    }
  }
  return mask;
}

TEST(Impostor, HasTheViewsAroundAndOneFromAbove) {
  for (const int views : {4, 8, 16}) {
    SCOPED_TRACE(views);
    ImpostorOptions o = Small();
    o.views = views;
    const Impostor impostor = Render(o);
    ASSERT_EQ(impostor.views.size(), static_cast<size_t>(views + 1));
    // The view from above comes after the ones around, so back() finds it for every view count.
    EXPECT_NEAR(impostor.views.back().towardsViewer[1], 1, 1e-6);
    for (int k = 0; k < views; ++k) {
      const auto& d = impostor.views[static_cast<size_t>(k)].towardsViewer;
      const double azimuth = std::atan2(d[0], -d[2]);  // 0 at the front, growing towards +x
      // atan2 gives angles from -pi to pi, while the expected ones run up to nearly 2 pi. For view
      // 3 of 4 that is -pi/2 against 3 pi/2; remainder turns the difference of -2 pi into 0.
      EXPECT_NEAR(std::remainder(azimuth - 2 * M_PI * k / views, 2 * M_PI), 0, 1e-5) << k;
      EXPECT_NEAR(d[1], 0, 1e-6);
    }
    // The rectangles lie inside the atlas and apart from each other.
    for (size_t i = 0; i < impostor.views.size(); ++i) {
      const AtlasRect& a = impostor.views[i].rect;
      EXPECT_GE(a.x, 0);
      EXPECT_GE(a.y, 0);
      EXPECT_LE(a.x + a.width, o.atlasSize);
      EXPECT_LE(a.y + a.height, o.atlasSize);
      for (size_t j = i + 1; j < impostor.views.size(); ++j) {
        const AtlasRect& b = impostor.views[j].rect;
        // Two rectangles are apart if one ends before the other begins on at least one axis.
        // Sharing a border is allowed, as the far ends are exclusive.
        const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                           b.y + b.height <= a.y;
        EXPECT_TRUE(apart) << i << " and " << j;
      }
    }
  }
}

TEST(Impostor, EveryViewShowsTheTreeButNotOnly) {
  const Impostor& impostor = Default();
  ASSERT_EQ(impostor.color.channels, 4);
  ASSERT_EQ(impostor.color.width, 512);
  for (size_t i = 0; i < impostor.views.size(); ++i) {
    const std::vector<bool> mask = Mask(impostor, impostor.views[i]);
    const double share =
        static_cast<double>(std::count(mask.begin(), mask.end(), true)) / mask.size();
    // The lower bound catches an empty or nearly empty picture, the upper one a picture filled
    // with opaque texels, where alpha would say nothing about the shape.
    EXPECT_GT(share, 0.03) << "view " << i;
    EXPECT_LT(share, 0.9) << "view " << i;
  }
}

TEST(Impostor, AlphaIsTheSilhouetteOfTheTreesTriangles) {
  const Impostor& impostor = Default();
  for (size_t i = 0; i < impostor.views.size(); ++i) {
    const int w = impostor.views[i].rect.width;
    // Both masks cover the same rectangle in the same row order, so their blocks line up. One
    // comes from the rendered alpha and the other from the triangles alone.
    const double overlap = Overlap(Coarse(Mask(impostor, impostor.views[i]), w),
                                   Coarse(ProjectedSilhouette(impostor, i), w));
    EXPECT_GT(overlap, 0.85) << "view " << i;  // intersection over union, stricter than agreement
  }
}

// Whatever the tree, the views along one axis from opposite sides see one silhouette, mirrored.
TEST(Impostor, OppositeViewsAreMirrorImagesInAlpha) {
  const Impostor& impostor = Default();
  // The view from above has no opposite and is left out. With eight views around, size() is 9 and
  // half is 4, so view 0 is paired with view 4, half a turn away.
  const size_t half = (impostor.views.size() - 1) / 2;
  for (size_t k = 0; k < half; ++k) {
    const ImpostorView &a = impostor.views[k], &b = impostor.views[k + half];
    ASSERT_EQ(a.rect.width, b.rect.width);
    ASSERT_EQ(a.rect.height, b.rect.height);
    const std::vector<bool> front = Mask(impostor, a), back = Mask(impostor, b);
    std::vector<bool> mirrored(back.size());
    const int w = b.rect.width;
    for (size_t i = 0; i < back.size(); ++i) {
      const size_t row = i / w, col = i % w;
      // Mirrored texel by texel before the blocks are formed. Where the width is no multiple of
      // BLOCK, mirroring the blocks instead would shift their borders between the two pictures.
      mirrored[i] = back[row * w + (w - 1 - col)];
    }
    EXPECT_GT(Overlap(Coarse(front, w), Coarse(mirrored, w)), 0.88)
        << "views " << k << " and " << k + half;
  }
}

TEST(Impostor, CoveredTexelsHaveTheirColourAndNormalsFacingTheViewer) {
  const Impostor& impostor = Default();
  for (const ImpostorView& view : impostor.views) {
    double z = 0;
    int covered = 0, bled = 0;
    for (int y = 0; y < view.rect.height; ++y) {
      for (int x = 0; x < view.rect.width; ++x) {
        const size_t at =
            static_cast<size_t>(view.rect.y + y) * impostor.color.width + view.rect.x + x;
        const uint8_t* c = &impostor.color.pixels[at * 4];
        if (c[3] == 0) {
          // Colour under zero alpha can only come from the bleed, since the texel itself shows
          // nothing of the tree.
          bled += c[0] + c[1] + c[2] > 0;
          continue;
        }
        ++covered;
        EXPECT_GT(c[0] + c[1] + c[2], 0);
        // Turns the byte back into the normal's z: 128 is 0 and 255 is 1. The mean is checked, not
        // each texel, so single leaves may lean far to the side.
        z += (impostor.normal.pixels[at * 3 + 2] - 128) / 127.0;
      }
    }
    // Ends the test before the division by covered below. Here a texel counts as covered from any
    // alpha above 0, not from half as in Mask.
    ASSERT_GT(covered, 0);
    EXPECT_GT(z / covered, 0.5);   // a leaf turned away still faces the viewer in the picture
    EXPECT_GT(bled, covered / 4);  // the bleed reaches out of the silhouette
  }
}

// Each quad faces its viewer as the host winds polygons (the exporters mirror both), spans its
// rectangle and the tree's bounds.
TEST(Impostor, TheCardsFaceTheirViewersAndFrameTheTree) {
  const Impostor& impostor = Default();
  const ImpostorMesh& mesh = impostor.mesh;
  const size_t quads = impostor.views.size();
  // Four vertices a quad, not shared between quads: 12 floats each for positions and normals, 8
  // for UVs, and 6 indices for two triangles. The index arithmetic below relies on these sizes.
  ASSERT_EQ(mesh.positions.size(), quads * 12);
  ASSERT_EQ(mesh.normals.size(), quads * 12);
  ASSERT_EQ(mesh.uvs.size(), quads * 8);
  ASSERT_EQ(mesh.indices.size(), quads * 6);
  for (size_t t = 0; t < mesh.indices.size(); t += 3) {
    // As each quad owns four vertices in a row, dividing by 4 gives its number: index 13 belongs
    // to quad 3.
    const size_t quad = mesh.indices[t] / 4;
    const V3 a = Vertex(mesh.positions, mesh.indices[t]),
             b = Vertex(mesh.positions, mesh.indices[t + 1]),
             c = Vertex(mesh.positions, mesh.indices[t + 2]);
    const V3 n = Cross(Sub(b, a), Sub(c, a));
    const V3 towards = Of(impostor.views[quad].towardsViewer);
    // Dividing both sides by the length of n would give the cosine of the angle, so the triangle
    // must face within about 2.6 degrees. The comparison is strict, so a triangle without area,
    // where both sides are 0, fails too.
    EXPECT_GT(Dot(n, towards), 0.999 * std::sqrt(Dot(n, n))) << "triangle " << t / 3;
    for (int k = 0; k < 3; ++k) {
      EXPECT_GT(Dot(Vertex(mesh.normals, mesh.indices[t + k]), towards), 0.999);
    }
  }
  for (size_t q = 0; q < quads; ++q) {
    const AtlasRect& r = impostor.views[q].rect;
    const float size = 512;
    // Top-left corner (vertex 1) at the rectangle's top-left, in the host's v-up convention.
    EXPECT_FLOAT_EQ(mesh.uvs[8 * q + 2], r.x / size);
    EXPECT_FLOAT_EQ(mesh.uvs[8 * q + 3], 1 - r.y / size);
    EXPECT_FLOAT_EQ(mesh.uvs[8 * q + 4], (r.x + r.width) / size);
    // Vertex 0 is the bottom-left corner. Its v is the smaller one, because v grows upwards while
    // the atlas rows count down from the top.
    EXPECT_FLOAT_EQ(mesh.uvs[8 * q + 1], 1 - (r.y + r.height) / size);
  }
  // The level cards reach from the tree's foot to above its top.
  double low = 1e30, high = -1e30;
  // Stops before the last quad, the card seen from above, which lies flat and would say nothing
  // about the height.
  for (size_t i = 0; i < 4 * (quads - 1); ++i) {
    low = std::min(low, Vertex(mesh.positions, i).y),
    high = std::max(high, Vertex(mesh.positions, i).y);
  }
  EXPECT_LE(low, 0.0);
  for (const auto& t : Triangles(Tree().tree)) {
    for (const V3& p : t) EXPECT_LE(p.y, high);
  }
}

TEST(Impostor, TheMaterialIsTheAtlasMasked) {
  const Material& m = Default().material;
  EXPECT_EQ(m.name, "impostor");
  EXPECT_EQ(m.alphaMode, AlphaMode::Mask);
  ASSERT_TRUE(m.baseColor && m.normal);
  EXPECT_EQ(m.baseColor->mimeType, "image/png");
  Image color, normal;
  std::string error;
  ASSERT_TRUE(DecodeImage(m.baseColor->bytes, 0, &color, &error)) << error;
  ASSERT_TRUE(DecodeImage(m.normal->bytes, 0, &normal, &error)) << error;
  // PNG is lossless, so the decoded images must match the atlas byte for byte, including the
  // colour kept under zero alpha.
  EXPECT_EQ(color.pixels, Default().color.pixels);
  EXPECT_EQ(normal.pixels, Default().normal.pixels);
}

TEST(Impostor, TheBytesAreTheSameWhateverTheThreads) {
  // Both are rendered afresh with a fixed thread count instead of taking Default, whose count
  // depends on the machine. Comparing the PNG bytes as well covers the encoding.
  const Impostor one = Render(Small(1));
  const Impostor four = Render(Small(4));
  EXPECT_EQ(one.color.pixels, four.color.pixels);
  EXPECT_EQ(one.normal.pixels, four.normal.pixels);
  EXPECT_EQ(one.mesh.positions, four.mesh.positions);
  EXPECT_EQ(one.material.baseColor->bytes, four.material.baseColor->bytes);
  EXPECT_EQ(one.material.normal->bytes, four.material.normal->bytes);
}

TEST(Impostor, AnEmptyTreeGivesATransparentAtlas) {
  // A null object without children is a valid output that has no geometry. The unique_ptr keeps
  // ownership; the tree only borrows the pointer.
  std::unique_ptr<host::BaseObject> output(host::AllocateObject(host::OBJECT_NULL));
  TreeOutput tree;
  tree.output = output.get();
  Impostor impostor;
  std::string error;
  ASSERT_TRUE(RenderImpostor(tree, Small(), &impostor, &error)) << error;
  // Starts at 3 and steps by 4 to visit the alpha bytes alone.
  for (size_t i = 3; i < impostor.color.pixels.size(); i += 4)
    ASSERT_EQ(impostor.color.pixels[i], 0);
}

TEST(Impostor, ACancelledRenderingGivesNoImpostor) {
  std::atomic<bool> cancel{true};
  // The flag is set before the call, so the outcome does not depend on timing. Options hold only
  // its address, so the flag has to outlive the rendering.
  ImpostorOptions o = Small();
  o.cancel = &cancel;
  Impostor impostor;
  std::string error;
  EXPECT_FALSE(RenderImpostor(Tree().tree, o, &impostor, &error));
  EXPECT_EQ(error, "interrupted");
  EXPECT_TRUE(impostor.views.empty());
}

struct RefusedCase {
  const char* name;
  ImpostorOptions options;
  const char* reason;
};

// Starts from options that are accepted and changes one field, so the refusal can only be due to
// that field. The lambdas must capture nothing, or they would not convert to a function pointer.
ImpostorOptions With(void (*change)(ImpostorOptions&)) {
  ImpostorOptions o = Small();
  change(o);
  return o;
}

TEST(Impostor, RefusesBadOptionsWithTheirRule) {
  const RefusedCase cases[] = {
      {"odd views", With([](ImpostorOptions& o) { o.views = 7; }),
       "the impostor's view count is 7; it must be even, 4 to 16"},
      {"too few views", With([](ImpostorOptions& o) { o.views = 2; }),
       "the impostor's view count is 2; it must be even, 4 to 16"},
      {"too many views", With([](ImpostorOptions& o) { o.views = 18; }),
       "the impostor's view count is 18; it must be even, 4 to 16"},
      {"size no power of two", With([](ImpostorOptions& o) { o.atlasSize = 1000; }),
       "the impostor's atlas size is 1000; it must be a power of two, 128 to 8192 pixels"},
      {"size too small", With([](ImpostorOptions& o) { o.atlasSize = 64; }),
       "the impostor's atlas size is 64; it must be a power of two, 128 to 8192 pixels"},
      {"size too large", With([](ImpostorOptions& o) { o.atlasSize = 16384; }),
       "the impostor's atlas size is 16384; it must be a power of two, 128 to 8192 pixels"},
      {"no samples", With([](ImpostorOptions& o) { o.samplesPerPixel = 0; }),
       "the impostor's samples per pixel is 0; it must be 1 to 64"},
      {"negative threads", With([](ImpostorOptions& o) { o.threads = -1; }),
       "the impostor's thread count is -1; 0 means all cores"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Impostor impostor;
    std::string error;
    EXPECT_FALSE(RenderImpostor(Tree().tree, c.options, &impostor, &error));
    // Compares the whole message, so a change of its wording or of a limit has to be made here as
    // well.
    EXPECT_EQ(error, c.reason);
  }
}

}  // namespace
}  // namespace app
