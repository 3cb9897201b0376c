// Tests of the OBJ export: it parses back with tinyobjloader with the counts and materials
// written, the trunk mirrors in z with outward faces and flipped v, leaf copies sit where the
// host's instances put them, and the .mtl maps each material's textures, written beside.
#include "app/export/obj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/export/export_mesh.h"
#include "app/export/gltf.h"
#include "host/files.h"
#include "tests/export/export_fixtures.h"
#include "tests/export/material_fixtures.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include <tiny_obj_loader.h>
#pragma GCC diagnostic pop

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;
using testing::TestTree;
using testing::Tube;

// The parse result: attrib holds the flat coordinate arrays shared by the whole file, and the
// shapes' faces only index into them, with separate indices for vertices and texture coordinates.
struct ObjFile {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
};

// The checks here don't stop the test, so after a failed parse the caller gets whatever was read.
// Callers therefore assert on sizes before they index into the result.
ObjFile Parse(const fs::path& file) {
  ObjFile obj;
  std::string warning, error;
  const std::string folder = file.parent_path().string() + "/";
  // The folder is where tinyobjloader looks for the .mtl. The final false turns off triangulation,
  // so that quadrangles come back with four corners and can be matched to the host's polygons one
  // to one.
  EXPECT_TRUE(tinyobj::LoadObj(&obj.attrib, &obj.shapes, &obj.materials, &warning, &error,
                               file.string().c_str(), folder.c_str(), false))
      << error;
  // tinyobjloader reports a .mtl it can't find as a warning and still succeeds, so an empty
  // warning is what shows that the materials were found.
  EXPECT_EQ(warning, "");
  return obj;
}

TEST(ExportObj, ParsesBackWithTreeAndLeafCopiesInGroups) {
  const TestFolder folder("obj-counts");
  TestTree t(Tube(8, 3, 10, 115, true), true);
  std::string error;
  ASSERT_TRUE(WriteObj(t.tree, folder / "tree.obj", &error)) << error;
  EXPECT_TRUE(fs::exists(folder / "tree.mtl"));
  const ObjFile obj = Parse(folder / "tree.obj");

  // This tree gets no materials of its own, so both leaf slots share the one default leaf
  // material, index 1 in the checks below.
  ASSERT_EQ(obj.materials.size(), 2u);
  EXPECT_EQ(obj.materials[0].name, "bark");
  EXPECT_EQ(obj.materials[1].name, "leaf");
  // The tree, then one group per shown leaf, named after its instance.
  const int leaves = testing::PLACEABLE_INSTANCES;
  ASSERT_EQ(obj.shapes.size(), size_t{1} + leaves);
  EXPECT_EQ(obj.shapes[0].name, "Sylvek");
  // 8 sides times 3 levels gives 24 quadrangles.
  EXPECT_EQ(obj.shapes[0].mesh.num_face_vertices.size(), 24u);
  for (unsigned n : obj.shapes[0].mesh.num_face_vertices) EXPECT_EQ(n, 4u);
  for (int material : obj.shapes[0].mesh.material_ids) EXPECT_EQ(material, 0);
  // Leaf copies are written out in full, so the file must hold the tree's points plus the source's
  // points again for each copy.
  int64_t points = TreeMesh(t.tree)->PointCount();
  int copies[2] = {0, 0};
  for (int i = 1; i <= leaves; ++i) {
    const tinyobj::shape_t& shape = obj.shapes[i];
    // Any name but Instance1 falls to slot 1, and the next check then fails unless it is
    // Instance2.
    const int slot = shape.name == "Instance1" ? 0 : 1;
    EXPECT_EQ(shape.name, slot == 0 ? "Instance1" : "Instance2");
    EXPECT_EQ(shape.mesh.num_face_vertices.size(), size_t(t.sources[slot]->PolygonCount()));
    for (int material : shape.mesh.material_ids) EXPECT_EQ(material, 1);
    points += t.sources[slot]->PointCount();
    ++copies[slot];
  }
  EXPECT_EQ(copies[0], 3);
  EXPECT_EQ(copies[1], 2);
  EXPECT_EQ(obj.attrib.vertices.size() / 3, size_t(points));
}

// OBJ (x, y, z) = host (x, y, -z) in metres, v = 1 - the host's v; fronts still face out of
// the trunk.
TEST(ExportObj, TrunkMirrorsWithOutwardFacesAndFlippedV) {
  const TestFolder folder("obj-trunk");
  // An axis away from the origin in x and z makes a missing mirror show up: host z 5 must become
  // -5, before the scaling to metres.
  const host::Vector center{3, 0, 5};
  TestTree t(Tube(8, 3, 10, 115, true, center), false);
  std::string error;
  ASSERT_TRUE(WriteObj(t.tree, folder / "trunk.obj", &error)) << error;
  const ObjFile obj = Parse(folder / "trunk.obj");
  const host::PolygonObject& mesh = *TreeMesh(t.tree);
  ASSERT_EQ(obj.attrib.vertices.size(), size_t(3 * mesh.PointCount()));
  const double metres = FileUnitsPerHostUnit(LengthUnit::Metre);
  for (int32_t i = 0; i < mesh.PointCount(); ++i) {
    const host::Vector& q = mesh.Points()[i];
    // Exact equality holds only if the coordinate is scaled in double, rounded once to float and
    // printed with enough digits to read back as the same float. It also requires the file to keep
    // the host's point order.
    EXPECT_EQ(obj.attrib.vertices[3 * i], static_cast<float>(q.x * metres));
    EXPECT_EQ(obj.attrib.vertices[3 * i + 1], static_cast<float>(q.y * metres));
    EXPECT_EQ(obj.attrib.vertices[3 * i + 2], static_cast<float>(-q.z * metres));
  }
  const tinyobj::mesh_t& faces = obj.shapes.at(0).mesh;
  ASSERT_EQ(faces.indices.size(), size_t{4 * 24});
  const auto& uvw = *static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  // Face f is compared with the host's UV entry f, so the export must keep the polygon order as
  // well.
  for (size_t f = 0; f < 24; ++f) {
    const float* a = &obj.attrib.vertices[3 * faces.indices[4 * f].vertex_index];
    const float* b = &obj.attrib.vertices[3 * faces.indices[4 * f + 1].vertex_index];
    const float* c = &obj.attrib.vertices[3 * faces.indices[4 * f + 2].vertex_index];
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    // The x and z parts of the cross product (b - a) × (c - a), which points out of a
    // counter-clockwise face. The y part is not needed, as the trunk's axis runs along y.
    const double fx = uy * vz - uz * vy, fz = ux * vy - uy * vx;
    // The dot product with the direction from the axis to corner a is positive for an outward
    // face. The centre's z is added, not subtracted, because the mirror puts the axis at
    // -center.z.
    EXPECT_GT(fx * (a[0] - center.x * metres) + fz * (a[2] + center.z * metres), 0) << "face " << f;
    // Corner a stays first; its v flips to OBJ's bottom-left origin.
    const float* t0 = &obj.attrib.texcoords[2 * faces.indices[4 * f].texcoord_index];
    EXPECT_EQ(t0[0], static_cast<float>(uvw.Entry(int32_t(f)).a.x));
    EXPECT_EQ(t0[1], 1.0f - static_cast<float>(uvw.Entry(int32_t(f)).a.y));
  }
}

TEST(ExportObj, LeafCopiesSitWhereTheHostPutsThem) {
  const TestFolder folder("obj-leaves");
  TestTree t(nullptr, true);
  std::string error;
  ASSERT_TRUE(WriteObj(t.tree, folder / "leaves.obj", &error)) << error;
  const ObjFile obj = Parse(folder / "leaves.obj");
  const double metres = FileUnitsPerHostUnit(LengthUnit::Metre);
  // Runs on across all leaves: without a tree, the file's vertices are just the copies' points in
  // instance order.
  size_t next = 0;
  for (const host::BaseObject* o = t.output->FirstChild(); o; o = o->Next()) {
    // Skipped without advancing next, since the exporter writes no vertices for such an instance;
    // counting it would shift the comparison for the leaves after it.
    if (!Placeable(o->LocalMatrix())) continue;
    const host::PolygonObject& source =
        *static_cast<const host::PolygonObject*>(o->ReferenceObject());
    for (int32_t i = 0; i < source.PointCount(); ++i, ++next) {
      // The instance matrix works in host space, so it is applied first and the result mirrored;
      // the scale to metres comes last.
      const host::Vector expected = MirrorZ(Transform(o->LocalMatrix(), source.Points()[i]));
      ASSERT_LT(3 * next + 2, obj.attrib.vertices.size());
      EXPECT_NEAR(obj.attrib.vertices[3 * next], expected.x * metres, 1e-6);
      EXPECT_NEAR(obj.attrib.vertices[3 * next + 1], expected.y * metres, 1e-6);
      EXPECT_NEAR(obj.attrib.vertices[3 * next + 2], expected.z * metres, 1e-6);
    }
  }
  // No vertices may be left over beyond the placeable leaves.
  EXPECT_EQ(next, obj.attrib.vertices.size() / 3);
}

// A tree mesh without points or polygons is a valid input: the export succeeds and the file parses
// back with no shapes.
TEST(ExportObj, WritesAFileForAnEmptyOutput) {
  const TestFolder folder("obj-empty");
  TestTree t(host::AllocatePolygonObject(0, 0), false);
  std::string error;
  ASSERT_TRUE(WriteObj(t.tree, folder / "empty.obj", &error)) << error;
  const ObjFile obj = Parse(folder / "empty.obj");
  EXPECT_TRUE(obj.shapes.empty());
}

// The bytes of a file the test expects to exist.
std::string Bytes(const fs::path& file) {
  std::string bytes, error;
  EXPECT_TRUE(host::ReadFile(file, &bytes, &error)) << file << ": " << error;
  return bytes;
}

TEST(ExportObj, MtlMapsEveryTextureWrittenBeside) {
  const TestFolder folder("obj-materials");
  TestTree t(Tube(8, 3, 10, 115, true), true);
  t.tree.bark = testing::TexturedBark();
  t.tree.leafMaterials = {testing::TexturedLeaf("leaf"), testing::TexturedLeaf("oak", 60)};
  std::string error;
  ASSERT_TRUE(WriteObj(t.tree, folder / "tree.obj", &error)) << error;
  const ObjFile obj = Parse(folder / "tree.obj");
  ASSERT_EQ(obj.materials.size(), 3u);
  const tinyobj::material_t& bark = obj.materials[0];
  EXPECT_EQ(bark.name, "bark");
  EXPECT_FLOAT_EQ(bark.diffuse[0], 0.9f);
  // Image names join the .obj's stem and the texture's name: "tree" and "bark_color".
  EXPECT_EQ(bark.diffuse_texname, "tree_bark_color.png");
  EXPECT_EQ(bark.normal_texname, "tree_bark_normal.png");
  EXPECT_EQ(bark.bump_texname, "tree_bark_normal.png");
  // The material's normalScale, carried as the bump multiplier.
  EXPECT_FLOAT_EQ(bark.bump_texopt.bump_multiplier, 0.75f);
  EXPECT_EQ(bark.roughness_texname, "tree_bark_orm.png");
  EXPECT_TRUE(bark.alpha_texname.empty());
  // Scaled 3.5 times along v about glTF's origin, the top: 1 - 3.5 is OBJ's offset.
  for (const tinyobj::texture_option_t* option :
       {&bark.diffuse_texopt, &bark.normal_texopt, &bark.bump_texopt, &bark.roughness_texopt}) {
    EXPECT_FLOAT_EQ(option->scale[0], 1.0f);
    EXPECT_FLOAT_EQ(option->scale[1], 3.5f);
    // With host v = 0.5, glTF's v is 1.75 and OBJ's is 1 - 1.75 = -0.75; the same comes from 3.5 ×
    // 0.5 - 2.5.
    EXPECT_FLOAT_EQ(option->origin_offset[1], -2.5f);
  }
  for (int slot = 0; slot < 2; ++slot) {
    const tinyobj::material_t& leaf = obj.materials[1 + slot];
    EXPECT_EQ(leaf.name, slot ? "oak" : "leaf");
    EXPECT_EQ(leaf.diffuse_texname, "tree_" + leaf.name + "_color.png");
    EXPECT_EQ(leaf.alpha_texname, leaf.diffuse_texname);  // cut out by the colour's alpha
    EXPECT_FLOAT_EQ(leaf.diffuse_texopt.scale[1], 1.0f);
  }
  // Each leaf copy names its slot's material.
  for (size_t i = 1; i < obj.shapes.size(); ++i) {
    const int slot = obj.shapes[i].name == "Instance1" ? 0 : 1;
    for (int material : obj.shapes[i].mesh.material_ids) EXPECT_EQ(material, 1 + slot);
  }
  // The texture's encoded bytes must land unchanged, not be encoded again.
  EXPECT_EQ(Bytes(folder / "tree_bark_color.png"), t.tree.bark.baseColor->bytes);
  EXPECT_EQ(Bytes(folder / "tree_bark_orm.png"), t.tree.bark.metallicRoughness->bytes);
  EXPECT_EQ(Bytes(folder / "tree_oak_color.png"), t.tree.leafMaterials[1].baseColor->bytes);

  // Without textures: the same materials in flat colours, and no image file.
  const TestFolder flatFolder("obj-flat-materials");
  ExportOptions options;
  options.textures = false;
  ASSERT_TRUE(WriteObj(t.tree, flatFolder / "tree.obj", options, &error)) << error;
  const ObjFile flat = Parse(flatFolder / "tree.obj");
  ASSERT_EQ(flat.materials.size(), 3u);
  for (const tinyobj::material_t& m : flat.materials) {
    EXPECT_TRUE(m.diffuse_texname.empty() && m.bump_texname.empty() && m.alpha_texname.empty())
        << m.name;
  }
  EXPECT_FLOAT_EQ(flat.materials[0].diffuse[0], 0.9f);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(flatFolder.path())) ++files;
  EXPECT_EQ(files, 2u);  // tree.obj and tree.mtl
}

// A .gltf and an .obj of one name in one set share their image files, which land once.
TEST(ExportObj, GltfAndObjOfOneNameShareTheirImages) {
  const TestFolder folder("obj-gltf-images");
  TestTree t(Tube(8, 3, 10, 115, true), false);
  t.tree.bark = testing::TexturedBark();
  // Both writers add to one set, and the files are put in place by Commit. Both derive the same
  // image names from the stem "tree", so the set has to accept a path given twice.
  host::AtomicFiles files;
  std::string error;
  ASSERT_TRUE(WriteGltf(t.tree, folder / "tree.gltf", {}, files, &error)) << error;
  ASSERT_TRUE(WriteObj(t.tree, folder / "tree.obj", {}, files, &error)) << error;
  fs::path failed;
  ASSERT_TRUE(files.Commit(&failed, &error)) << failed << ": " << error;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"tree.gltf", "tree.mtl", "tree.obj", "tree_bark_color.png",
                                      "tree_bark_normal.png", "tree_bark_orm.png"}));
  EXPECT_EQ(Bytes(folder / "tree_bark_normal.png"), t.tree.bark.normal->bytes);
}

}  // namespace
}  // namespace app
