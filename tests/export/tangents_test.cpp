// Tests of the tangents: unit, perpendicular to the normal, along growing u, and handed so
// that the bitangent points where the texture goes up.
#include "app/export/tangents.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/operations.h"
#include "tests/export/export_fixtures.h"

namespace app {
namespace {

struct V {
  double x, y, z;
};
double Dot(V a, V b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
V Cross(V a, V b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

TEST(Tangents, FollowTheTrunksUAroundAndPutItsTextureUpright) {
  for (const bool phong : {true, false}) {
    SCOPED_TRACE(phong ? "smooth" : "flat");
    host::PolygonObject* tube = testing::Tube(8, 3, 10, 115, phong);
    const ExportMesh mesh = BuildExportMesh(*tube);
    Buffer<uint32_t> triangles;
    AppendTriangles(mesh, triangles);
    for (const unsigned threads : {1u, 4u}) {
      const Buffer<float> t = VertexTangents(mesh, triangles, threads);
      ASSERT_EQ(t.size(), 4 * mesh.VertexCount());
      EXPECT_EQ(t, VertexTangents(mesh, triangles, 1));
      for (size_t v = 0; v < mesh.VertexCount(); ++v) {
        const V n{mesh.normals[3 * v], mesh.normals[3 * v + 1], mesh.normals[3 * v + 2]};
        const V tangent{t[4 * v], t[4 * v + 1], t[4 * v + 2]};
        const V p{mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]};
        EXPECT_NEAR(Dot(tangent, tangent), 1, 1e-6) << "vertex " << v;
        EXPECT_NEAR(Dot(tangent, n), 0, 1e-6) << "vertex " << v;
        EXPECT_TRUE(t[4 * v + 3] == 1 || t[4 * v + 3] == -1) << "vertex " << v;
        // u grows with the angle from +x toward +z in the host's space, so from +x toward -z
        // in the file's: d(cos a, y, -sin a)/da = (-sin a, 0, -cos a) = cross(up, p).
        const V around = Cross({0, 1, 0}, {p.x, 0, p.z});
        EXPECT_GT(Dot(tangent, around), 0) << "vertex " << v;
        // v falls up the trunk: the texture's rows go up with it.
        const V bitangent = Cross(n, tangent);
        EXPECT_GT(bitangent.y * t[4 * v + 3], 0) << "vertex " << v;
      }
    }
    host::FreeObject(tube);
  }
}

TEST(Tangents, WithoutUVExtentAnyPerpendicularRightHanded) {
  host::PolygonObject* leaf = host::AllocatePolygonObject(4, 1);
  const host::Vector points[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  for (int i = 0; i < 4; ++i) leaf->Points()[i] = points[i];
  leaf->Polygons()[0] = {0, 1, 2, 3};
  const ExportMesh mesh = BuildExportMesh(*leaf);  // no UVW tag: every UV is zero
  Buffer<uint32_t> triangles;
  AppendTriangles(mesh, triangles);
  const Buffer<float> t = VertexTangents(mesh, triangles);
  for (size_t v = 0; v < mesh.VertexCount(); ++v) {
    const V n{mesh.normals[3 * v], mesh.normals[3 * v + 1], mesh.normals[3 * v + 2]};
    const V tangent{t[4 * v], t[4 * v + 1], t[4 * v + 2]};
    EXPECT_NEAR(Dot(tangent, tangent), 1, 1e-6);
    EXPECT_NEAR(Dot(tangent, n), 0, 1e-6);
    EXPECT_EQ(t[4 * v + 3], 1.0f);
  }
  host::FreeObject(leaf);
}

}  // namespace
}  // namespace app
