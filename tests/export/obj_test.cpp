// Tests of the OBJ export: it parses back with tinyobjloader with the counts and materials
// written, the trunk mirrors in z with outward faces and flipped v, and leaf copies sit where
// the host's instances put them.
#include "app/export/obj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/export/export_mesh.h"
#include "tests/export/export_fixtures.h"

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

struct ObjFile {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
};

ObjFile Parse(const fs::path& file) {
  ObjFile obj;
  std::string warning, error;
  const std::string folder = file.parent_path().string() + "/";
  EXPECT_TRUE(tinyobj::LoadObj(&obj.attrib, &obj.shapes, &obj.materials, &warning, &error,
                               file.string().c_str(), folder.c_str(), false))
      << error;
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

  ASSERT_EQ(obj.materials.size(), 2u);
  EXPECT_EQ(obj.materials[0].name, "bark");
  EXPECT_EQ(obj.materials[1].name, "leaf");
  // The tree, then one group per shown leaf, named after its instance.
  const int leaves = testing::PLACEABLE_INSTANCES;
  ASSERT_EQ(obj.shapes.size(), size_t{1} + leaves);
  EXPECT_EQ(obj.shapes[0].name, "Sylvek");
  EXPECT_EQ(obj.shapes[0].mesh.num_face_vertices.size(), 24u);
  for (unsigned n : obj.shapes[0].mesh.num_face_vertices) EXPECT_EQ(n, 4u);
  for (int material : obj.shapes[0].mesh.material_ids) EXPECT_EQ(material, 0);
  int64_t points = TreeMesh(t.tree)->PointCount();
  int copies[2] = {0, 0};
  for (int i = 1; i <= leaves; ++i) {
    const tinyobj::shape_t& shape = obj.shapes[i];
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
    EXPECT_EQ(obj.attrib.vertices[3 * i], static_cast<float>(q.x * metres));
    EXPECT_EQ(obj.attrib.vertices[3 * i + 1], static_cast<float>(q.y * metres));
    EXPECT_EQ(obj.attrib.vertices[3 * i + 2], static_cast<float>(-q.z * metres));
  }
  const tinyobj::mesh_t& faces = obj.shapes.at(0).mesh;
  ASSERT_EQ(faces.indices.size(), size_t{4 * 24});
  const auto& uvw = *static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  for (size_t f = 0; f < 24; ++f) {
    const float* a = &obj.attrib.vertices[3 * faces.indices[4 * f].vertex_index];
    const float* b = &obj.attrib.vertices[3 * faces.indices[4 * f + 1].vertex_index];
    const float* c = &obj.attrib.vertices[3 * faces.indices[4 * f + 2].vertex_index];
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    const double fx = uy * vz - uz * vy, fz = ux * vy - uy * vx;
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
  size_t next = 0;
  for (const host::BaseObject* o = t.output->FirstChild(); o; o = o->Next()) {
    if (!Placeable(o->LocalMatrix())) continue;
    const host::PolygonObject& source =
        *static_cast<const host::PolygonObject*>(o->ReferenceObject());
    for (int32_t i = 0; i < source.PointCount(); ++i, ++next) {
      const host::Vector expected = MirrorZ(Transform(o->LocalMatrix(), source.Points()[i]));
      ASSERT_LT(3 * next + 2, obj.attrib.vertices.size());
      EXPECT_NEAR(obj.attrib.vertices[3 * next], expected.x * metres, 1e-6);
      EXPECT_NEAR(obj.attrib.vertices[3 * next + 1], expected.y * metres, 1e-6);
      EXPECT_NEAR(obj.attrib.vertices[3 * next + 2], expected.z * metres, 1e-6);
    }
  }
  EXPECT_EQ(next, obj.attrib.vertices.size() / 3);
}

TEST(ExportObj, WritesAFileForAnEmptyOutput) {
  const TestFolder folder("obj-empty");
  TestTree t(host::AllocatePolygonObject(0, 0), false);
  std::string error;
  ASSERT_TRUE(WriteObj(t.tree, folder / "empty.obj", &error)) << error;
  const ObjFile obj = Parse(folder / "empty.obj");
  EXPECT_TRUE(obj.shapes.empty());
}

}  // namespace
}  // namespace app
