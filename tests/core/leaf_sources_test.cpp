// Tests of the leaf sources: the built-in leaf's shape, OBJ and glTF leaves coming into the
// host's space with their counts, UVs and fronts, and named reasons for files that cannot be
// used, truncated ones included.
#include "app/core/leaf_sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/export/gltf.h"
#include "tests/export/export_fixtures.h"
#include "host/ids.h"
#include "host/operations.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

struct Freer {
  void operator()(host::PolygonObject* o) const { host::FreeObject(o); }
};
using Leaf = std::unique_ptr<host::PolygonObject, Freer>;

Leaf Load(const fs::path& path, std::string* error) {
  return Leaf(LoadLeafSource(path.string(), error));
}

// The front by the host's winding: cross(b - a, c - a).
host::Vector Front(const host::PolygonObject& mesh, int32_t i) {
  const host::Polygon& p = mesh.Polygons()[i];
  const host::Vector a = mesh.Points()[p.a], b = mesh.Points()[p.b], c = mesh.Points()[p.c];
  const host::Vector u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

int Triangles(const host::PolygonObject& mesh) {
  int n = 0;
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i)
    n += mesh.Polygons()[i].c == mesh.Polygons()[i].d;
  return n;
}

const host::UVWTag& UVW(const host::PolygonObject& mesh) {
  return *static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
}

TEST(BuiltinLeaf, IsAUvMappedBladeFromTheOrigin) {
  std::string error;
  const Leaf leaf = Load("builtin", &error);
  ASSERT_TRUE(leaf) << error;
  EXPECT_EQ(leaf->PolygonCount(), 20);
  EXPECT_EQ(Triangles(*leaf), 4);
  EXPECT_TRUE(leaf->FindTag(host::TAG_PHONG));
  EXPECT_EQ(leaf->Points()[0], (host::Vector{0, 0, 0}));
  double minY = 0, maxY = 0, maxX = 0;
  for (int32_t i = 0; i < leaf->PointCount(); ++i) {
    minY = std::min(minY, leaf->Points()[i].y);
    maxY = std::max(maxY, leaf->Points()[i].y);
    maxX = std::max(maxX, std::fabs(leaf->Points()[i].x));
  }
  EXPECT_EQ(minY, 0);
  EXPECT_EQ(maxY, 8);
  EXPECT_LE(maxX, 1.6);
  for (int32_t i = 0; i < leaf->PolygonCount(); ++i) {
    EXPECT_LT(Front(*leaf, i).z, 0) << "polygon " << i;
    const host::UVWStruct& uv = UVW(*leaf).Entry(i);
    for (const host::Vector& t : {uv.a, uv.b, uv.c, uv.d}) {
      EXPECT_GE(t.x, 0);
      EXPECT_LE(t.x, 1);
      EXPECT_GE(t.y, 0);
      EXPECT_LE(t.y, 1);
    }
  }
}

// A quadrangle and a triangle facing the file's +z, and a pentagon, which becomes a fan.
constexpr const char* OBJ_LEAF =
    "# leaf\nmtllib missing.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 2 0\nv 2 0 1\nv 3 0 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.25\n"
    "f 1/1 2/2 3/3 4/4\nf 4/4 3/3 5/5\nf 1 2 6 7 3\n";

TEST(FileLeaf, ObjComesIntoTheHostSpaceWithQuadsKept) {
  const TestFolder folder("leaf-obj");
  std::ofstream(folder / "leaf.obj") << OBJ_LEAF;
  std::string error;
  const Leaf leaf = Load(folder / "leaf.obj", &error);
  ASSERT_TRUE(leaf) << error;
  EXPECT_EQ(leaf->Name(), "leaf");
  EXPECT_EQ(leaf->PointCount(), 7);
  EXPECT_EQ(leaf->PolygonCount(), 5);  // a quadrangle, a triangle, a fan of three
  EXPECT_EQ(Triangles(*leaf), 4);
  EXPECT_EQ(leaf->Points()[5], (host::Vector{2, 0, -1}));
  // The file's front (+z) is the host's -z, and corner a keeps its UV with v flipped.
  EXPECT_LT(Front(*leaf, 0).z, 0);
  EXPECT_LT(Front(*leaf, 1).z, 0);
  EXPECT_EQ(leaf->Polygons()[0], (host::Polygon{0, 3, 2, 1}));
  EXPECT_EQ(UVW(*leaf).Entry(0).b, (host::Vector{0, 0, 0}));  // vt 0 1 at point 4
  EXPECT_EQ(UVW(*leaf).Entry(1).b, (host::Vector{0.5, 0.75, 0}));
  EXPECT_EQ(UVW(*leaf).Entry(2).a, (host::Vector{0, 0, 0}));  // no vt: zero
}

// A leaf mesh the exporter wrote reads back as the same triangles, UVs and fronts.
TEST(FileLeaf, GltfFromTheExporterReadsBack) {
  const TestFolder folder("leaf-gltf");
  testing::TestTree t(BuiltinLeaf(), false);
  const host::PolygonObject& original = *TreeMesh(t.tree);
  std::set<std::vector<float>> corners;  // position and UV of every original corner
  for (int32_t i = 0; i < original.PolygonCount(); ++i) {
    const host::Polygon& p = original.Polygons()[i];
    const host::UVWStruct& uv = UVW(original).Entry(i);
    const int32_t index[4] = {p.a, p.b, p.c, p.d};
    const host::Vector uvs[4] = {uv.a, uv.b, uv.c, uv.d};
    for (int k = 0; k < 4; ++k) {
      const host::Vector& q = original.Points()[index[k]];
      corners.insert({float(q.x), float(q.y), float(q.z), float(uvs[k].x), float(uvs[k].y)});
    }
  }
  for (const char* name : {"leaf.glb", "leaf.gltf"}) {
    SCOPED_TRACE(name);
    std::string error;
    ASSERT_TRUE(WriteGltf(t.tree, folder / name, {}, &error)) << error;
    const auto before =
        std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator());
    const Leaf leaf = Load(folder / name, &error);
    ASSERT_TRUE(leaf) << error;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
              before);
    EXPECT_EQ(leaf->PolygonCount(), 36);
    EXPECT_EQ(Triangles(*leaf), 36);
    EXPECT_EQ(leaf->PointCount(), original.PointCount());  // smooth, one UV per point
    for (int32_t i = 0; i < leaf->PolygonCount(); ++i) {
      EXPECT_LT(Front(*leaf, i).z, 0) << "triangle " << i;
      const host::Polygon& p = leaf->Polygons()[i];
      const host::UVWStruct& uv = UVW(*leaf).Entry(i);
      const int32_t index[3] = {p.a, p.b, p.c};
      const host::Vector uvs[3] = {uv.a, uv.b, uv.c};
      for (int k = 0; k < 3; ++k) {
        const host::Vector& q = leaf->Points()[index[k]];
        EXPECT_TRUE(
            corners.count({float(q.x), float(q.y), float(q.z), float(uvs[k].x), float(uvs[k].y)}))
            << "triangle " << i << " corner " << k;
      }
    }
  }
}

TEST(FileLeaf, UnusableFilesGiveTheirReason) {
  const TestFolder folder("leaf-bad");
  std::ofstream(folder / "far.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nf 1 2 9\n";
  std::ofstream(folder / "empty.obj") << "# nothing\nv 0 0 0\n";
  std::ofstream(folder / "junk.gltf") << "{ not json";
  std::ofstream(folder / "bare.gltf") << R"({"asset": {"version": "2.0"}})";
  std::ofstream(folder / "leaf.fbx") << "x";
  const struct {
    const char* file;
    const char* reason;  // the start of it
  } cases[] = {
      {"missing.obj", "cannot read: No such file or directory"},
      {"missing.glb", "cannot read: No such file or directory"},
      {"far.obj", "face 2 refers to a point or texture coordinate the file does not have"},
      {"empty.obj", "has no faces"},
      {"junk.gltf", "not a glTF file: "},
      {"bare.gltf", "has no mesh"},
      {"leaf.fbx", "unknown leaf mesh format \".fbx\"; use builtin, .obj, .gltf or .glb"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Load(folder / c.file, &error)) << c.file;
    EXPECT_TRUE(error.starts_with(c.reason)) << c.file << ": " << error;
  }
}

// Every truncation of a good .glb is refused with a reason or read, never overread.
TEST(FileLeaf, TruncatedGlbIsRefusedOrRead) {
  const TestFolder folder("leaf-truncated");
  testing::TestTree t(testing::SmallLeaf(), false);
  std::string error;
  ASSERT_TRUE(WriteGltf(t.tree, folder / "leaf.glb", {}, &error)) << error;
  std::ifstream in(folder / "leaf.glb", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t size = 0; size < bytes.size(); ++size) {
    std::ofstream(folder / "cut.glb", std::ios::binary | std::ios::trunc).write(bytes.data(), size);
    error.clear();
    const Leaf leaf = Load(folder / "cut.glb", &error);
    EXPECT_TRUE(leaf || !error.empty()) << size;
  }
}

}  // namespace
}  // namespace app
