// Tests of the wind data: values of a small hand-made tree worked out by hand, the merged
// leaves, the refusals, the glTF attributes, and a whole generated tree with roots.
#include "app/export/wind.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "app/core/preset.h"
#include "app/core/session.h"
#include "app/core/tree_builder.h"
#include "app/export/gltf.h"
#include "host/operations.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/gltf_reader.h"

namespace app {
namespace {

using testing::TestFolder;

// Metres per host centimetre: the default file unit.
constexpr double SCALE = 0.01;
constexpr int SIDES = 4;

// A ring of SIDES points around `centre` in the plane of x and z.
void AddRing(host::PolygonObject& mesh, int first, host::Vector centre, double radius) {
  for (int i = 0; i < SIDES; ++i) {
    const double a = 2 * std::numbers::pi * i / SIDES;
    mesh.Points()[first + i] = {centre.x + radius * std::cos(a), centre.y,
                                centre.z + radius * std::sin(a)};
  }
}

// Quadrangles between the `rings` rings from point `first`, from polygon `polygon` on.
void AddWall(host::PolygonObject& mesh, int first, int rings, int polygon) {
  for (int k = 0; k + 1 < rings; ++k) {
    for (int i = 0; i < SIDES; ++i) {
      const int j = (i + 1) % SIDES;
      const int a = first + k * SIDES;
      mesh.Polygons()[polygon++] = {a + i, a + SIDES + i, a + SIDES + j, a + j};
    }
  }
}

// Two levels and a root, four sides, no variation: the trunk (tube 0) rises from the origin to
// y = 100 in two segments; its child (tube 1) starts at the trunk's top and runs one segment
// toward +z and up, to (0, 140, 30); a root (tube 2) runs one segment down to y = −30. A leaf
// grows on the trunk's first segment, one (mirrored) on the child, and one of zero scale.
struct SmallTree : testing::TestTree {
  SmallTree() : TestTree(Mesh(), false) {
    sylvek::Skeleton& s = tree.skeleton;
    s.tubes = {{.parent = -1,
                .depth = 0,
                .sides = SIDES,
                .segmentCount = 2,
                .firstPoint = 0,
                .firstRing = 0,
                .ringCount = 3},
               {.parent = 0,
                .depth = 1,
                .sides = SIDES,
                .segmentCount = 1,
                .firstPoint = 12,
                .firstRing = 3,
                .ringCount = 2},
               {.parent = -1,
                .depth = 1,
                .kind = sylvek::TubeKind::Root,
                .sides = SIDES,
                .segmentCount = 1,
                .firstPoint = 20,
                .firstRing = 5,
                .ringCount = 2}};
    s.rings = {{{0, 0, 0}, 10, 0},   {{0, 50, 0}, 8, 1}, {{0, 100, 0}, 6, 2}, {{0, 100, 0}, 4, 0},
               {{0, 140, 30}, 2, 1}, {{0, 0, 0}, 5, 0},  {{0, -30, 0}, 3, 1}};
    sources[0] = testing::SmallLeaf();
    tree.leafSources = {sources[0], nullptr};
    AddLeaf({20, 30, 0}, {1, 1, 1});
    AddLeaf({0, 0, 0}, {0, 0, 0});
    AddLeaf({5, 120, 10}, {-2, 2, 2});
    s.leaves[0] = {{0, 0}, {1, 0}, {1, 0}};
  }

  static host::PolygonObject* Mesh() {
    host::PolygonObject* mesh = host::AllocatePolygonObject(28, 16);
    AddRing(*mesh, 0, {0, 0, 0}, 10);
    AddRing(*mesh, 4, {0, 50, 0}, 8);
    AddRing(*mesh, 8, {0, 100, 0}, 6);
    AddRing(*mesh, 12, {0, 100, 0}, 4);
    AddRing(*mesh, 16, {0, 140, 30}, 2);
    AddRing(*mesh, 20, {0, 0, 0}, 5);
    AddRing(*mesh, 24, {0, -30, 0}, 3);
    AddWall(*mesh, 0, 3, 0);
    AddWall(*mesh, 12, 2, 8);
    AddWall(*mesh, 20, 2, 12);
    mesh->SetName("Sylvek");
    return mesh;
  }

  void AddLeaf(host::Vector position, host::Vector scale) {
    host::BaseObject* instance = host::AllocateInstanceObject();
    instance->SetReferenceObject(sources[0]);
    instance->SetName("Instance1");
    instance->SetPosition(position);
    instance->SetScale(scale);
    instance->InsertUnder(output);
  }
};

// The wind of the export form of SmallTree's mesh, and its vertex of host point `point`.
struct TreeValues {
  ExportMesh mesh;
  WindVertices wind;
  size_t Vertex(int32_t point) const {
    for (size_t v = 0; v < mesh.VertexCount(); ++v) {
      if (mesh.points[v] == point) return v;
    }
    ADD_FAILURE() << "no vertex of point " << point;
    return 0;
  }
};

void ExpectVec(const Buffer<float>& values, size_t v, std::array<float, 3> want) {
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(values[3 * v + k], want[k], 1e-6) << "component " << k;
}

TEST(Wind, TreeVerticesGetTheirBranchWorkedOutByHand) {
  SmallTree t;
  TreeValues values;
  values.mesh = BuildExportMesh(*TreeMesh(t.tree), 1, SCALE);
  std::string error;
  ASSERT_TRUE(TreeWind(values.mesh, t.tree.skeleton, SCALE, &values.wind, &error)) << error;
  const float trunk = TubePhase(0), child = TubePhase(1);
  EXPECT_NE(trunk, child);
  // point; level, along, phase; pivot (metres, z mirrored); direction.
  struct Case {
    int32_t point;
    std::array<float, 3> levelAlongPhase, pivot, direction;
  };
  const Case cases[] = {
      {0, {0, 0, trunk}, {0, 0, 0}, {0, 1, 0}},
      {5, {0, 0.5f, trunk}, {0, 0, 0}, {0, 1, 0}},
      {11, {0, 1, trunk}, {0, 0, 0}, {0, 1, 0}},
      {13, {1, 0, child}, {0, 1, 0}, {0, 0.8f, -0.6f}},
      {18, {1, 1, child}, {0, 1, 0}, {0, 0.8f, -0.6f}},
      {22, {ROOT_LEVEL, 0, TubePhase(2)}, {0, 0, 0}, {0, -1, 0}},
      {27, {ROOT_LEVEL, 0, TubePhase(2)}, {0, 0, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("point " + std::to_string(c.point));
    const size_t v = values.Vertex(c.point);
    ExpectVec(values.wind.levelAlongPhase, v, c.levelAlongPhase);
    ExpectVec(values.wind.pivot, v, c.pivot);
    ExpectVec(values.wind.direction, v, c.direction);
  }
  // The child's tip packed: level 1 of 4, along 1, its phase, no flutter.
  const uint8_t* tip = &values.wind.colors[4 * values.Vertex(18)];
  EXPECT_EQ(std::vector<int>(tip, tip + 4),
            (std::vector<int>{64, 255, int(std::lround(child * 255)), 0}));
  EXPECT_TRUE(values.wind.leaf.empty());
}

// Flat shading splits every point into a vertex per face: each still finds its tube.
TEST(Wind, EveryVertexOfAFlatMeshGetsItsTube) {
  SmallTree t;
  TreeValues values;
  values.mesh = BuildExportMesh(*TreeMesh(t.tree), 1, SCALE);
  ASSERT_GT(values.mesh.VertexCount(), 28u);
  std::string error;
  ASSERT_TRUE(TreeWind(values.mesh, t.tree.skeleton, SCALE, &values.wind, &error)) << error;
  for (size_t v = 0; v < values.mesh.VertexCount(); ++v) {
    const int32_t p = values.mesh.points[v];
    const int tube = p < 12 ? 0 : p < 20 ? 1 : 2;
    EXPECT_EQ(values.wind.levelAlongPhase[3 * v + 2], TubePhase(tube)) << "vertex " << v;
  }
}

TEST(Wind, LeavesMergeIntoOneMeshWithTheirPivotFlutterAndBranch) {
  SmallTree t;
  const ExportMesh leaf = BuildExportMesh(*t.tree.leafSources[0], 1, SCALE);
  ExportMesh merged;
  WindVertices wind;
  std::string error;
  ASSERT_TRUE(MergedLeaves(t.tree, 0, leaf, SCALE, &merged, &wind, &error)) << error;
  // The zero-scale leaf takes its skeleton entry but is not written.
  const size_t n = leaf.VertexCount();
  ASSERT_EQ(merged.VertexCount(), 2 * n);
  ASSERT_EQ(merged.PolygonCount(), 2 * leaf.PolygonCount());
  ASSERT_EQ(wind.leaf.size(), 8 * n);
  const double longest = std::sqrt(9.25);  // SmallLeaf's tip (0, 3, 0.5)
  for (size_t v = 0; v < 2 * n; ++v) {
    SCOPED_TRACE("vertex " + std::to_string(v));
    const bool second = v >= n;
    const float* p = &leaf.positions[3 * (v % n)];
    // The first copy is moved only; the second scaled by (−2, 2, 2) (mirrored) and moved.
    const std::array<double, 3> at =
        second ? std::array<double, 3>{0.05 - 2 * p[0], 1.2 + 2 * p[1], -0.1 + 2 * p[2]}
               : std::array<double, 3>{0.2 + p[0], 0.3 + p[1], p[2]};
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(merged.positions[3 * v + k], at[k], 1e-6);
    const std::array<float, 3> pivot =
        second ? std::array<float, 3>{0.05f, 1.2f, -0.1f} : std::array<float, 3>{0.2f, 0.3f, 0};
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(wind.leaf[4 * v + k], pivot[k], 1e-6);
    const double distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / SCALE;
    EXPECT_NEAR(wind.leaf[4 * v + 3], distance / longest, 1e-6);
    // On the trunk's first segment (along 1/2) and at the end of the child's only one.
    ExpectVec(wind.levelAlongPhase, v,
              second ? std::array<float, 3>{1, 1, TubePhase(1)}
                     : std::array<float, 3>{0, 0.5f, TubePhase(0)});
    ExpectVec(wind.pivot, v, second ? std::array<float, 3>{0, 1, 0} : std::array<float, 3>{});
  }
  // Every face of both copies, the mirrored one too, still faces along its normals.
  for (size_t q = 0; q < merged.PolygonCount(); ++q) {
    const uint32_t* c = &merged.polygons[4 * q];
    auto at = [&](int k) { return &merged.positions[3 * c[k]]; };
    const float *a = at(0), *b = at(1), *d = at(2);
    const float e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float f[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    const float cross[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2],
                            e[0] * f[1] - e[1] * f[0]};
    const float* normal = &merged.normals[3 * c[0]];
    EXPECT_GT(cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2], 0)
        << "polygon " << q;
  }
}

TEST(Wind, RefusesASkeletonThatDoesNotFitTheTree) {
  struct Case {
    const char* name;
    void (*spoil)(sylvek::Skeleton&);
    bool leaves;  // the failure shows on the leaves, not the mesh
    const char* reason;
  };
  const Case cases[] = {
      {"none recorded", [](sylvek::Skeleton& s) { s.Clear(); }, false, "skeleton"},
      {"a tube short", [](sylvek::Skeleton& s) { s.tubes.pop_back(); }, false, "point 20"},
      {"a leaf short", [](sylvek::Skeleton& s) { s.leaves[0].pop_back(); }, true,
       "records 2 leaves"},
      {"a leaf off the tubes", [](sylvek::Skeleton& s) { s.leaves[0][1].tube = 7; }, true,
       "tube 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallTree t;
    c.spoil(t.tree.skeleton);
    std::string error;
    if (c.leaves) {
      ExportMesh merged;
      WindVertices wind;
      const ExportMesh leaf = BuildExportMesh(*t.tree.leafSources[0], 1, SCALE);
      EXPECT_FALSE(MergedLeaves(t.tree, 0, leaf, SCALE, &merged, &wind, &error));
    } else {
      WindVertices wind;
      EXPECT_FALSE(TreeWind(BuildExportMesh(*TreeMesh(t.tree), 1, SCALE), t.tree.skeleton, SCALE,
                            &wind, &error));
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // Refused as a whole: no file is left behind.
    const TestFolder folder("wind-refused");
    ExportOptions options;
    options.wind = true;
    EXPECT_FALSE(WriteGltf(t.tree, folder / "tree.glb", options, &error));
    EXPECT_FALSE(std::filesystem::exists(folder / "tree.glb"));
  }
}

// The values of a float accessor as the exporter writes them (tightly packed).
std::vector<float> Floats(const tinygltf::Model& model, int accessor) {
  const tinygltf::Accessor& a = model.accessors[accessor];
  const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
  const auto* begin = reinterpret_cast<const float*>(model.buffers[view.buffer].data.data() +
                                                     view.byteOffset + a.byteOffset);
  return std::vector<float>(begin, begin + a.count * tinygltf::GetNumComponentsInType(a.type));
}

TEST(Wind, GltfCarriesTheValuesAndTheColourPacking) {
  SmallTree t;
  const TestFolder folder("wind-gltf");
  ExportOptions options;
  options.wind = true;
  std::string error;
  ASSERT_TRUE(WriteGltf(t.tree, folder / "tree.glb", options, &error)) << error;
  const tinygltf::Model model = gltf_reader::LoadGltf(folder / "tree.glb");
  ASSERT_EQ(model.meshes.size(), 2u);  // the tree, and its one slot's leaves merged
  TreeValues values;
  values.mesh = BuildExportMesh(*TreeMesh(t.tree), 1, SCALE);
  ASSERT_TRUE(TreeWind(values.mesh, t.tree.skeleton, SCALE, &values.wind, &error));
  const std::map<std::string, int>& tree = model.meshes[0].primitives[0].attributes;
  EXPECT_EQ(
      Floats(model, tree.at(WIND_LEVEL_ALONG_PHASE)),
      std::vector<float>(values.wind.levelAlongPhase.begin(), values.wind.levelAlongPhase.end()));
  EXPECT_EQ(Floats(model, tree.at(WIND_PIVOT)),
            std::vector<float>(values.wind.pivot.begin(), values.wind.pivot.end()));
  EXPECT_EQ(tree.count(WIND_LEAF), 0u);
  for (const tinygltf::Mesh& mesh : model.meshes) {
    SCOPED_TRACE(mesh.name);
    const std::map<std::string, int>& attributes = mesh.primitives[0].attributes;
    const tinygltf::Accessor& color = model.accessors[attributes.at("COLOR_0")];
    EXPECT_EQ(color.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE);
    EXPECT_EQ(color.type, TINYGLTF_TYPE_VEC4);
    EXPECT_TRUE(color.normalized);
    EXPECT_EQ(model.accessors[attributes.at(WIND_DIRECTION)].type, TINYGLTF_TYPE_VEC3);
  }
  EXPECT_EQ(model.accessors[model.meshes[1].primitives[0].attributes.at(WIND_LEAF)].type,
            TINYGLTF_TYPE_VEC4);
  // One node holds the merged leaves; none is left per leaf.
  int leafNodes = 0;
  for (const tinygltf::Node& node : model.nodes) leafNodes += node.mesh == 1;
  EXPECT_EQ(leafNodes, 1);
  EXPECT_EQ(model.nodes.size(), 3u);
}

bool operator==(const WindVertices& a, const WindVertices& b) {
  return a.levelAlongPhase == b.levelAlongPhase && a.pivot == b.pivot &&
         a.direction == b.direction && a.leaf == b.leaf && a.colors == b.colors;
}

// A generated tree with roots, as the command builds it with --wind: every vertex of the mesh
// finds its tube, every value lies in its range, and the values and merged leaves are the same
// made on one thread or on several.
TEST(Wind, EveryVertexOfAGeneratedTreeGetsItsBranch) {
  std::string error;
  const std::unique_ptr<Session> session = Session::Open(DefaultPluginsFolder(), &error);
  ASSERT_TRUE(session) << error;
  const PresetRules rules{&session->catalogue(), false};
  std::vector<ParameterEdit> edits(3);
  ASSERT_TRUE(ParseSetting("ROOT_ENABLE=true", rules, &edits[0], &error)) << error;
  ASSERT_TRUE(ParseSetting("ROOT_LEVELS=2", rules, &edits[1], &error)) << error;
  // Enough vertices and leaves for several threads' pieces.
  ASSERT_TRUE(ParseSetting("BRANCH_LEVELS=6", rules, &edits[2], &error)) << error;
  TreeBuild build;
  BuildError failure;
  ASSERT_TRUE(build.Prepare(*session, edits, {{"builtin", "builtin"}}, &failure)) << failure.reason;
  build.RecordSkeleton(true);
  ASSERT_TRUE(build.Evaluate({}, &failure)) << failure.reason;
  const TreeOutput& tree = build.tree();
  const ExportMesh mesh = BuildExportMesh(*TreeMesh(tree), 2, SCALE);
  WindVertices wind;
  ASSERT_TRUE(TreeWind(mesh, tree.skeleton, SCALE, &wind, &error)) << error;
  std::set<float> levels;
  for (size_t v = 0; v < mesh.VertexCount(); ++v) {
    const float* d = &wind.direction[3 * v];
    ASSERT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1, 1e-5) << "vertex " << v;
    const float along = wind.levelAlongPhase[3 * v + 1];
    ASSERT_TRUE(along >= 0 && along <= 1) << "vertex " << v;
    levels.insert(wind.levelAlongPhase[3 * v]);
  }
  EXPECT_EQ(*levels.begin(), ROOT_LEVEL);
  EXPECT_GE(levels.size(), 3u);

  ASSERT_GT(mesh.VertexCount(), 3u << 14);
  WindVertices onEight;
  ASSERT_TRUE(TreeWind(mesh, tree.skeleton, SCALE, &onEight, &error, 8)) << error;
  EXPECT_TRUE(onEight == wind);
  const ExportMesh leaf = BuildExportMesh(*tree.leafSources[0], 1, SCALE);
  ExportMesh merged[2];
  WindVertices leafWind[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(MergedLeaves(tree, 0, leaf, SCALE, &merged[i], &leafWind[i], &error, i ? 8 : 1))
        << error;
  }
  ASSERT_GT(merged[0].VertexCount(), 3 * 256 * leaf.VertexCount());
  EXPECT_EQ(merged[0].positions, merged[1].positions);
  EXPECT_EQ(merged[0].normals, merged[1].normals);
  EXPECT_EQ(merged[0].polygons, merged[1].polygons);
  EXPECT_TRUE(leafWind[0] == leafWind[1]);
  const TestFolder folder("wind-generated");
  ExportOptions options;
  options.wind = true;
  EXPECT_TRUE(WriteGltf(tree, folder / "tree.glb", options, &error)) << error;
}

}  // namespace
}  // namespace app
