// Tests of the glTF export: the Khronos validator accepts every kind of file, the tree keeps
// its shape (mirrored z, outward faces, seams) and instances land where the host has them.
#include "app/export/gltf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/session.h"
#include "app/export/export_mesh.h"
#include "host/evaluate.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/gltf_reader.h"
#include "tests/export/material_fixtures.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;
using testing::TestTree;
using testing::Tube;

const fs::path VALIDATOR_DIR = fs::path(SYLVEK_SOURCE_DIR) / "tools" / "gltf-validator";

bool ValidatorInstalled() {
  return fs::exists(VALIDATOR_DIR / "node_modules" / "gltf-validator") &&
         std::system("node --version > /dev/null 2>&1") == 0;
}

// Empty when the Khronos validator finds no error in `file`, else its report.
std::string ValidatorComplaint(const fs::path& file) {
  const fs::path report = file.string() + ".report.json";
  const std::string command = "node \"" + (VALIDATOR_DIR / "validate.mjs").string() + "\" \"" +
                              file.string() + "\" > \"" + report.string() + "\" 2>&1";
  if (std::system(command.c_str()) == 0) return {};
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  return "validator rejects " + file.string() + ":\n" + text.str();
}

tinygltf::Model Load(const fs::path& file) {
  return gltf_reader::LoadGltf(file);
}

// The values of a tightly packed accessor, as the exporter writes them.
template <typename T>
std::vector<T> Values(const tinygltf::Model& model, int accessor) {
  const tinygltf::Accessor& a = model.accessors[accessor];
  const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
  const size_t n = a.count * tinygltf::GetNumComponentsInType(a.type);
  const auto* begin = reinterpret_cast<const T*>(model.buffers[view.buffer].data.data() +
                                                 view.byteOffset + a.byteOffset);
  return std::vector<T>(begin, begin + n);
}

enum class MeshKind { None, Empty, Tube };

struct FileCase {
  const char* file;
  MeshKind mesh;
  bool leaves;
  bool gpuInstancing;
  bool sources = true;    // false: instances whose sources are absent
  bool textured = false;  // the bark and each leaf slot bring their own textured materials
  bool embedImages = false;
  bool wind = false;  // wind data from the tree's skeleton, leaves merged
};

constexpr FileCase FILE_CASES[] = {
    {"tree.glb", MeshKind::Tube, true, false},
    {"tree.gltf", MeshKind::Tube, true, false},
    {"batched.glb", MeshKind::Tube, true, true},
    {"batched.gltf", MeshKind::Tube, true, true},
    {"trunk.glb", MeshKind::Tube, false, false},
    {"leaves.gltf", MeshKind::None, true, false},
    {"empty.glb", MeshKind::Empty, true, true},
    {"nothing.gltf", MeshKind::None, false, false},
    {"orphans.glb", MeshKind::Tube, true, false, false},
    {"textured.glb", MeshKind::Tube, true, false, true, true},
    {"textured tree.gltf", MeshKind::Tube, true, false, true, true},
    {"textured-batched.gltf", MeshKind::Tube, true, true, true, true},
    {"textured-trunk.glb", MeshKind::Tube, false, false, true, true},
    {"textured-leaves.gltf", MeshKind::None, true, true, true, true},
    {"textured-inside.gltf", MeshKind::Tube, true, false, true, true, true},
    {"wind.glb", MeshKind::Tube, true, false, true, false, false, true},
    {"wind tree.gltf", MeshKind::Tube, true, false, true, true, false, true},
    {"wind-trunk.glb", MeshKind::Tube, false, false, true, false, false, true},
    {"wind-leaves.gltf", MeshKind::None, true, false, true, true, false, true},
    {"wind-empty.glb", MeshKind::Empty, true, false, true, false, false, true},
};

host::PolygonObject* MakeMesh(MeshKind kind) {
  if (kind == MeshKind::Tube) return Tube(8, 3, 10, 115, true);
  if (kind == MeshKind::Empty) return host::AllocatePolygonObject(0, 0);
  return nullptr;
}

// The case's tree; its leaf sources are dropped from the output when the case has none.
struct CaseTree : TestTree {
  explicit CaseTree(const FileCase& c) : TestTree(MakeMesh(c.mesh), c.leaves) {
    if (!c.sources) tree.leafSources = {nullptr, nullptr};
    if (c.textured) {
      tree.bark = testing::TexturedBark();
      tree.leafMaterials = {testing::TexturedLeaf("leaf", 90), testing::TexturedLeaf("oak", 60)};
    }
    if (c.wind) {
      const sylvek::Skeleton trunk = testing::TubeSkeleton(8, 3, 115);
      tree.skeleton.tubes = trunk.tubes;
      tree.skeleton.rings = trunk.rings;
    }
  }
};

TEST(ExportGltf, KhronosValidatorAcceptsEveryKindOfFile) {
  if (!ValidatorInstalled()) {
    GTEST_SKIP() << "no validator: run npm ci --prefix tools/gltf-validator";
  }
  const TestFolder folder("gltf-valid");
  for (const FileCase& c : FILE_CASES) {
    SCOPED_TRACE(c.file);
    CaseTree t(c);
    std::string error;
    ExportOptions options;
    options.gpuInstancing = c.gpuInstancing;
    options.embedImages = c.embedImages;
    options.wind = c.wind;
    ASSERT_TRUE(WriteGltf(t.tree, folder / c.file, options, &error)) << error;
    EXPECT_EQ(ValidatorComplaint(folder / c.file), "");
  }
}

// The generator's own default tree with built-in leaves, through the module as the command
// builds it.
TEST(ExportGltf, KhronosValidatorAcceptsTheDefaultTree) {
  if (!ValidatorInstalled()) {
    GTEST_SKIP() << "no validator: run npm ci --prefix tools/gltf-validator";
  }
  std::string error;
  const std::unique_ptr<Session> session = Session::Open(DefaultPluginsFolder(), &error);
  ASSERT_TRUE(session) << error;
  host::BaseObject* generator = session->NewGenerator();
  host::PolygonObject* leaf = BuiltinLeaf();
  leaf->InsertUnder(generator);
  TreeOutput tree;
  tree.output = host::EvaluateOutput(generator);
  tree.leafSources = {leaf, nullptr};
  tree.presetJson = "{}";
  ASSERT_TRUE(tree.output);
  const TestFolder folder("gltf-default");
  for (const bool gpu : {false, true}) {
    const fs::path file = folder / (gpu ? "batched.gltf" : "tree.glb");
    ASSERT_TRUE(WriteGltf(tree, file, {gpu}, &error)) << error;
    EXPECT_EQ(ValidatorComplaint(file), "");
  }
  host::FreeObject(generator);
}

TEST(ExportGltf, WritesOneMeshPerSourceAndOneNodePerShownLeaf) {
  const TestFolder folder("gltf-structure");
  for (const FileCase& c : FILE_CASES) {
    SCOPED_TRACE(c.file);
    CaseTree t(c);
    std::string error;
    ASSERT_TRUE(WriteGltf(t.tree, folder / c.file, {c.gpuInstancing}, &error)) << error;
    const tinygltf::Model model = Load(folder / c.file);
    const size_t trees = c.mesh == MeshKind::Tube ? 1 : 0;
    const bool leaves = c.leaves && c.sources;
    EXPECT_EQ(model.meshes.size(), trees + (leaves ? 2 : 0));
    const size_t leafNodes = !leaves ? 0 : c.gpuInstancing ? 2 : testing::PLACEABLE_INSTANCES;
    EXPECT_EQ(model.nodes.size(), 1 + trees + leafNodes);  // the root holds them all
    EXPECT_EQ(model.extensionsRequired.size(), leaves && c.gpuInstancing ? 1u : 0u);
    ASSERT_EQ(model.scenes.size(), 1u);
    EXPECT_EQ(model.nodes[model.scenes[0].nodes[0]].children.size(), trees + leafNodes);
    size_t batched = 0;
    for (const tinygltf::Node& node : model.nodes) {
      const auto found = node.extensions.find("EXT_mesh_gpu_instancing");
      if (found == node.extensions.end()) continue;
      const int translation = found->second.Get("attributes").Get("TRANSLATION").GetNumberAsInt();
      batched += model.accessors[translation].count;
    }
    EXPECT_EQ(batched, leaves && c.gpuInstancing ? size_t{testing::PLACEABLE_INSTANCES} : 0);
  }
}

// glTF (x, y, z) = host (x, y, -z) in metres: the bounds mirror, and fronts still face out of
// the trunk.
TEST(ExportGltf, TrunkKeepsItsShapeWithOutwardFacesAndSeamVertices) {
  const TestFolder folder("gltf-trunk");
  constexpr int SIDES = 8, LEVELS = 3;
  const host::Vector center{3, 0, 5};
  for (const char* name : {"trunk.glb", "trunk.gltf"}) {
    SCOPED_TRACE(name);
    TestTree t(Tube(SIDES, LEVELS, 10, 115, true, center), false);
    t.tree.bark = testing::TexturedBark();  // textured, so that the file keeps its UVs
    std::string error;
    ASSERT_TRUE(WriteGltf(t.tree, folder / name, {}, &error)) << error;
    const tinygltf::Model model = Load(folder / name);
    ASSERT_EQ(model.meshes.size(), 1u);
    const tinygltf::Primitive& primitive = model.meshes[0].primitives[0];
    const std::vector<float> p = Values<float>(model, primitive.attributes.at("POSITION"));
    const std::vector<float> n = Values<float>(model, primitive.attributes.at("NORMAL"));
    const std::vector<float> uv = Values<float>(model, primitive.attributes.at("TEXCOORD_0"));
    const std::vector<uint32_t> index = Values<uint32_t>(model, primitive.indices);

    // Smooth all round, so only the seam (u 0 against u 2) splits a point.
    EXPECT_EQ(p.size() / 3, size_t{(SIDES + 1) * (LEVELS + 1)});
    EXPECT_EQ(index.size(), size_t{6 * SIDES * LEVELS});
    host::Vector min{1e9, 1e9, 1e9}, max{-1e9, -1e9, -1e9};
    const host::PolygonObject& mesh = *TreeMesh(t.tree);
    for (int32_t i = 0; i < mesh.PointCount(); ++i) {
      const host::Vector& q = mesh.Points()[i];
      min = {std::min(min.x, q.x), std::min(min.y, q.y), std::min(min.z, q.z)};
      max = {std::max(max.x, q.x), std::max(max.y, q.y), std::max(max.z, q.z)};
    }
    // Scaled in double, rounded once to float. (Compared as floats: g++ 12's SLP vectorizer
    // drops a float rounding that feeds a double straight away.)
    const double m = FileUnitsPerHostUnit(LengthUnit::Metre);
    const auto f = [m](double v) { return static_cast<float>(v * m); };
    const tinygltf::Accessor& position = model.accessors[primitive.attributes.at("POSITION")];
    const auto floats = [](const std::vector<double>& v) {
      for (double x : v) EXPECT_EQ(x, static_cast<double>(static_cast<float>(x))) << "not a float";
      return std::vector<float>(v.begin(), v.end());
    };
    EXPECT_EQ(floats(position.minValues), (std::vector<float>{f(min.x), f(min.y), f(-max.z)}));
    EXPECT_EQ(floats(position.maxValues), (std::vector<float>{f(max.x), f(max.y), f(-min.z)}));
    float maxU = 0;
    for (size_t i = 0; i < uv.size(); i += 2) maxU = std::max(maxU, uv[i]);
    EXPECT_EQ(maxU, 2.0f);
    for (size_t i = 0; i < index.size(); i += 3) {
      const float* a = &p[3 * index[i]];
      const float* b = &p[3 * index[i + 1]];
      const float* c = &p[3 * index[i + 2]];
      // Counter-clockwise is the front in glTF; the axis is at (3, y, -5) there.
      const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
      const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
      const double fx = uy * vz - uz * vy, fz = ux * vy - uy * vx;
      const double ox = (a[0] + b[0] + c[0]) / 3 - center.x * m;
      const double oz = (a[2] + b[2] + c[2]) / 3 + center.z * m;
      EXPECT_GT(fx * ox + fz * oz, 0) << "triangle " << i / 3;
      const float* na = &n[3 * index[i]];
      EXPECT_GT(na[0] * (a[0] - center.x * m) + na[2] * (a[2] + center.z * m), 0)
          << "triangle " << i / 3;
    }
  }
}

TEST(ExportGltf, FlatShadingWithoutPhongTag) {
  const TestFolder folder("gltf-flat");
  TestTree t(Tube(8, 3, 10, 115, false), false);
  std::string error;
  ASSERT_TRUE(WriteGltf(t.tree, folder / "flat.glb", {}, &error)) << error;
  const tinygltf::Model model = Load(folder / "flat.glb");
  // Each column of quadrangles is flat: it keeps its own two vertices per ring.
  EXPECT_EQ(model.accessors[model.meshes[0].primitives[0].attributes.at("NORMAL")].count,
            size_t{2 * 8 * 4});
}

// A node's transform maps a leaf point where the host's instance matrix puts it, mirrored and
// in metres: the leaf mesh and the translation are scaled, the rotation and scale are not.
TEST(ExportGltf, LeafNodesPlaceLeavesLikeTheHost) {
  const TestFolder folder("gltf-nodes");
  TestTree t(nullptr, true);
  std::string error;
  ASSERT_TRUE(WriteGltf(t.tree, folder / "leaves.glb", {}, &error)) << error;
  const tinygltf::Model model = Load(folder / "leaves.glb");
  const double m = FileUnitsPerHostUnit(LengthUnit::Metre);
  int placed = 0;
  for (const host::BaseObject* o = t.output->FirstChild(); o; o = o->Next()) {
    if (!Placeable(o->LocalMatrix())) continue;
    const tinygltf::Node& node = model.nodes[placed++];
    ASSERT_EQ(node.name, o->Name());
    const host::Vector point{0.5, 2, 0.25};
    const host::Vector expected = MirrorZ(Transform(o->LocalMatrix(), point));
    // Scale, then rotate by the quaternion, then translate; the leaf point is mirrored first.
    const std::vector<double>& q = node.rotation;
    const std::vector<double>& s = node.scale.empty() ? std::vector<double>{1, 1, 1} : node.scale;
    const std::vector<double>& tr = node.translation;
    const double v[3] = {point.x * m * s[0], point.y * m * s[1], -point.z * m * s[2]};
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double r[3] = {
        (1 - 2 * (y * y + z * z)) * v[0] + 2 * (x * y - z * w) * v[1] + 2 * (x * z + y * w) * v[2],
        2 * (x * y + z * w) * v[0] + (1 - 2 * (x * x + z * z)) * v[1] + 2 * (y * z - x * w) * v[2],
        2 * (x * z - y * w) * v[0] + 2 * (y * z + x * w) * v[1] + (1 - 2 * (x * x + y * y)) * v[2]};
    EXPECT_NEAR(r[0] + tr[0], expected.x * m, 1e-11) << node.name;
    EXPECT_NEAR(r[1] + tr[1], expected.y * m, 1e-11) << node.name;
    EXPECT_NEAR(r[2] + tr[2], expected.z * m, 1e-11) << node.name;
  }
  EXPECT_EQ(placed, testing::PLACEABLE_INSTANCES);
}

}  // namespace
}  // namespace app
