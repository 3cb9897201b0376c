// Tests that the exports do not depend on their thread count: meshes welded in runs on many
// threads match a plain one-pass weld, and every file format writes the same bytes on 1 and on
// N threads, for meshes large enough to be split.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/export/export_mesh.h"
#include "app/export/gltf.h"
#include "app/export/normals.h"
#include "app/export/obj.h"
#include "host/operations.h"
#include "host/tags.h"
#include "host/thread_pool.h"
#include "tests/export/export_fixtures.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;

constexpr unsigned THREAD_COUNTS[] = {1, 2, 3, 8, 16};

// `count` tubes side by side in one mesh, as the generator lays out branches: rings of `sides`
// points whose radius zigzags, so that a small smoothing angle splits some rings, closing to a
// point at the tip, where triangles lose their area.
host::PolygonObject* Branches(int count, int sides, int levels, double angle) {
  const int points = count * sides * (levels + 1);
  host::PolygonObject* mesh = host::AllocatePolygonObject(points, count * sides * levels);
  const host::UVWHandle uvw =
      host::UVWWriteHandle(host::AttachVariableTag(mesh, host::TAG_UVW, count * sides * levels));
  int polygon = 0;
  for (int b = 0; b < count; ++b) {
    const int first = b * sides * (levels + 1);
    for (int k = 0; k <= levels; ++k) {
      const double radius = k == levels ? 0 : (k % 2 ? 3.0 : 4.0) * (levels - k) / levels;
      for (int i = 0; i < sides; ++i) {
        const double a = 2 * std::numbers::pi * i / sides;
        mesh->Points()[first + k * sides + i] = {20.0 * b + radius * std::cos(a), 2.0 * k,
                                                 radius * std::sin(a) + 0.1 * b};
      }
    }
    for (int k = 0; k < levels; ++k) {
      for (int i = 0; i < sides; ++i, ++polygon) {
        const int j = (i + 1) % sides;
        mesh->Polygons()[polygon] = {first + k * sides + i, first + (k + 1) * sides + i,
                                     first + (k + 1) * sides + j, first + k * sides + j};
        const double u0 = 2.0 * i / sides, u1 = 2.0 * (i + 1) / sides;
        const double v0 = 1.0 - double(k) / levels, v1 = 1.0 - double(k + 1) / levels;
        host::SetUVW(uvw, polygon, {{u0, v0, 0}, {u0, v1, 0}, {u1, v1, 0}, {u1, v0, 0}});
      }
    }
  }
  host::SetPhong(mesh, true, true, angle);
  mesh->SetName("Sylvek");
  return mesh;
}

// The mesh with its points renumbered all over, so that no run's points lie together.
void ScatterPoints(host::PolygonObject* mesh) {
  const int32_t n = mesh->PointCount();
  auto place = [n](int32_t p) { return static_cast<int32_t>((int64_t{p} * 7919) % n); };
  std::vector<host::Vector> points(mesh->Points(), mesh->Points() + n);
  for (int32_t p = 0; p < n; ++p) mesh->Points()[place(p)] = points[p];
  for (int32_t i = 0; i < mesh->PolygonCount(); ++i) {
    host::Polygon& q = mesh->Polygons()[i];
    q = {place(q.a), place(q.b), place(q.c), place(q.d)};
  }
}

// The export form made in one pass over the corners, with a map from (point, UV, normal).
ExportMesh OnePassWeld(const host::PolygonObject& mesh) {
  const std::vector<Normal3f> normals = CornerNormals(mesh, SmoothingAngle(mesh));
  const auto* uvw = static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  std::map<std::tuple<int32_t, float, float, float, float, float>, uint32_t> made;
  ExportMesh out;
  auto vertex = [&](int32_t point, const host::Vector& uv, const Normal3f& n) {
    const auto key =
        std::make_tuple(point, static_cast<float>(uv.x), static_cast<float>(uv.y), n.x, n.y, -n.z);
    const auto [at, fresh] = made.try_emplace(key, static_cast<uint32_t>(out.points.size()));
    if (fresh) {
      const host::Vector p = MirrorZ(mesh.Points()[point]);
      out.points.push_back(point);
      out.positions.insert(out.positions.end(), {static_cast<float>(p.x), static_cast<float>(p.y),
                                                 static_cast<float>(p.z)});
      out.normals.insert(out.normals.end(), {n.x, n.y, -n.z});
      out.uvs.insert(out.uvs.end(), {std::get<1>(key), std::get<2>(key)});
    }
    return at->second;
  };
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    const host::Polygon& p = mesh.Polygons()[i];
    const host::UVWStruct uv = uvw->Entry(i);
    const Normal3f* n = &normals[4 * static_cast<size_t>(i)];
    const uint32_t a = vertex(p.a, uv.a, n[0]), b = vertex(p.b, uv.b, n[1]);
    const uint32_t c = vertex(p.c, uv.c, n[2]);
    if (p.c == p.d) {
      out.polygons.insert(out.polygons.end(), {a, c, b, b});
    } else {
      out.polygons.insert(out.polygons.end(), {a, vertex(p.d, uv.d, n[3]), c, b});
    }
  }
  return out;
}

void ExpectSame(const ExportMesh& actual, const ExportMesh& expected) {
  EXPECT_TRUE(actual.points == expected.points);
  EXPECT_TRUE(actual.positions == expected.positions);
  EXPECT_TRUE(actual.normals == expected.normals);
  EXPECT_TRUE(actual.uvs == expected.uvs);
  EXPECT_TRUE(actual.polygons == expected.polygons);
}

// The polygons of the first branch's lower half moved to the end: the last run then shares
// points with the first.
void MoveFirstBranchBaseToEnd(host::PolygonObject* mesh, int polygons) {
  const int32_t n = mesh->PolygonCount();
  auto* uvw = static_cast<host::UVWTag*>(mesh->FindTag(host::TAG_UVW));
  std::vector<host::Polygon> order(mesh->Polygons(), mesh->Polygons() + n);
  std::vector<host::UVWStruct> uvs;
  for (int32_t i = 0; i < n; ++i) uvs.push_back(uvw->Entry(i));
  std::rotate(order.begin(), order.begin() + polygons, order.end());
  std::rotate(uvs.begin(), uvs.begin() + polygons, uvs.end());
  const host::UVWHandle handle = host::UVWWriteHandle(uvw);
  for (int32_t i = 0; i < n; ++i) {
    mesh->Polygons()[i] = order[i];
    host::SetUVW(handle, i, uvs[i]);
  }
}

enum class Layout { Branches, ScatteredPoints, BaseAtTheEnd };

TEST(ExportThreads, WeldMatchesOnePassWeld) {
  for (const Layout layout : {Layout::Branches, Layout::ScatteredPoints, Layout::BaseAtTheEnd}) {
    SCOPED_TRACE(static_cast<int>(layout));
    host::PolygonObject* mesh = Branches(48, 24, 64, 0.3);
    if (layout == Layout::ScatteredPoints) ScatterPoints(mesh);
    if (layout == Layout::BaseAtTheEnd) MoveFirstBranchBaseToEnd(mesh, 24 * 32);
    const ExportMesh expected = OnePassWeld(*mesh);
    for (const unsigned threads : THREAD_COUNTS) {
      SCOPED_TRACE(threads);
      ExpectSame(BuildExportMesh(*mesh, threads), expected);
    }
    host::FreeObject(mesh);
  }
}

TEST(ExportThreads, NormalsAndTrianglesDoNotDependOnThreads) {
  host::PolygonObject* mesh = Branches(48, 24, 64, 0.3);
  const std::vector<Normal3f> one = CornerNormals(*mesh, SmoothingAngle(*mesh), 1);
  const ExportMesh weld = BuildExportMesh(*mesh, 1);
  Buffer<uint32_t> triangles;
  const size_t count = AppendTriangles(weld, triangles, 1);
  // Each tip ring's triangles have no area.
  EXPECT_EQ(count, size_t{2 * 48 * 24 * 64 - 48 * 24});
  for (const unsigned threads : THREAD_COUNTS) {
    SCOPED_TRACE(threads);
    const std::vector<Normal3f> many = CornerNormals(*mesh, SmoothingAngle(*mesh), threads);
    ASSERT_EQ(many.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i) {
      ASSERT_TRUE(many[i].x == one[i].x && many[i].y == one[i].y && many[i].z == one[i].z) << i;
    }
    Buffer<uint32_t> more{7, 8, 9};
    EXPECT_EQ(AppendTriangles(weld, more, threads), count);
    EXPECT_TRUE(more[0] == 7 && more[1] == 8 && more[2] == 9);
    EXPECT_TRUE(std::equal(more.begin() + 3, more.end(), triangles.begin(), triangles.end()));
  }
  host::FreeObject(mesh);
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A tree of many branches with leaves of both sources in several blocks, some mirrored and
// some of zero scale, under the names the generator gives them.
struct LargeTree {
  host::BaseObject* output = host::AllocateObject(host::OBJECT_NULL);
  host::PolygonObject* sources[2] = {testing::SmallLeaf(), BuiltinLeaf()};
  TreeOutput tree;

  LargeTree() {
    Branches(48, 24, 64, 0.3)->InsertUnder(output);
    for (int i = 0; i < 5000; ++i) {
      const int slot = i % 3 == 0 ? 1 : 0;
      host::BaseObject* instance = host::AllocateInstanceObject();
      instance->SetReferenceObject(sources[slot]);
      instance->SetName(slot == 0 ? "Instance1" : "Instance2");
      instance->SetMatrix(testing::Rotation({0, 0.6, 0.8}, 0.001 * i));
      instance->SetPosition({0.5 * (i % 97), 0.25 * i, -0.125 * (i % 13)});
      const double s = i % 101 == 0 ? 0.0 : 1 + 0.01 * (i % 7);
      instance->SetScale({i % 11 == 0 ? -s : s, s, s});
      instance->InsertUnder(output);
    }
    tree.output = output;
    tree.leafSources = {sources[0], sources[1]};
    tree.presetJson = "{\"parameters\": {}}";
  }
  ~LargeTree() {
    host::FreeObject(output);
    host::FreeObject(sources[0]);
    host::FreeObject(sources[1]);
  }
};

TEST(ExportThreads, FilesAreTheSameBytesOnAnyNumberOfThreads) {
  const TestFolder folder("export-threads");
  const LargeTree t;
  struct Case {
    const char* file;
    bool gpuInstancing;
  };
  for (const Case c : {Case{"tree.glb", false}, Case{"tree.gltf", false}, Case{"batched.glb", true},
                       Case{"tree.obj", false}}) {
    SCOPED_TRACE(c.file);
    const bool obj = fs::path(c.file).extension() == ".obj";
    std::string first;
    for (const unsigned threads : THREAD_COUNTS) {
      SCOPED_TRACE(threads);
      // One folder per count: an OBJ file names its MTL file.
      const fs::path file = folder / std::to_string(threads) / c.file;
      fs::create_directories(file.parent_path());
      const ExportOptions options{c.gpuInstancing, threads};
      std::string error;
      ASSERT_TRUE(obj ? WriteObj(t.tree, file, options, &error)
                      : WriteGltf(t.tree, file, options, &error))
          << error;
      const std::string bytes = Bytes(file);
      if (first.empty()) {
        first = bytes;
        EXPECT_GT(first.size(), size_t{1} << 20);
      } else {
        EXPECT_TRUE(bytes == first) << "differs on " << threads << " threads";
      }
      fs::remove(file);
    }
  }
}

// Threads that cannot start mean an export on fewer threads, the calling one alone at worst,
// never a failed or different file.
TEST(ExportThreads, FilesAreTheSameBytesWhenThreadsCannotStart) {
  const TestFolder folder("export-starved");
  const LargeTree t;
  for (const char* name : {"tree.gltf", "tree.obj"}) {
    SCOPED_TRACE(name);
    const fs::path file = folder / name;
    const bool obj = fs::path(name).extension() == ".obj";
    std::string first;
    for (const int allowed : {-1, 0, 2}) {
      host::EndPoolThreadsForTesting();
      host::LimitThreadStartsForTesting(allowed);
      const ExportOptions options{false, allowed < 0 ? 1u : 8u};
      std::string error;
      const bool written =
          obj ? WriteObj(t.tree, file, options, &error) : WriteGltf(t.tree, file, options, &error);
      host::LimitThreadStartsForTesting(-1);
      ASSERT_TRUE(written) << error;
      const std::string bytes = Bytes(file);
      if (first.empty()) {
        first = bytes;
      } else {
        EXPECT_TRUE(bytes == first) << "differs when " << allowed << " threads could start";
      }
    }
  }
}

}  // namespace
}  // namespace app
