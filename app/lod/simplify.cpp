// Simplifying a level's mesh with meshoptimizer.
#include "app/lod/simplify.h"

#include <map>
#include <meshoptimizer.h>
#include <tuple>
#include <vector>

#include "host/ids.h"
#include "host/tags.h"

namespace app {
namespace {

// Simplifying further than this error (a share of the mesh's extent) would bend the branches.
constexpr float SIMPLIFY_ERROR = 0.01f;

// The corners of the mesh welded by point and UV: what the simplifier's vertices are.
struct Corners {
  std::vector<int32_t> points;
  std::vector<host::Vector> uvs;
  std::vector<float> positions;  // x, y, z, single precision as the simplifier takes them
  std::vector<unsigned> indices;  // three per triangle
};

Corners CornersOf(const host::PolygonObject& mesh, const host::UVWTag& uvw) {
  Corners corners;
  std::map<std::tuple<int32_t, double, double>, unsigned> index;
  auto vertex = [&](int32_t point, const host::Vector& uv) {
    const auto [at, added] =
        index.try_emplace({point, uv.x, uv.y}, static_cast<unsigned>(corners.points.size()));
    if (added) {
      corners.points.push_back(point);
      corners.uvs.push_back(uv);
      const host::Vector& p = mesh.Points()[point];
      corners.positions.insert(corners.positions.end(), {static_cast<float>(p.x),
                                                         static_cast<float>(p.y),
                                                         static_cast<float>(p.z)});
    }
    return at->second;
  };
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    const host::Polygon& p = mesh.Polygons()[i];
    const host::UVWStruct& t = uvw.Entry(i);
    const unsigned a = vertex(p.a, t.a), b = vertex(p.b, t.b), c = vertex(p.c, t.c);
    corners.indices.insert(corners.indices.end(), {a, b, c});
    if (p.c != p.d) corners.indices.insert(corners.indices.end(), {a, c, vertex(p.d, t.d)});
  }
  return corners;
}

}  // namespace

size_t TriangleCount(const host::PolygonObject& mesh) {
  size_t count = 0;
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    count += mesh.Polygons()[i].c == mesh.Polygons()[i].d ? 1 : 2;
  }
  return count;
}

std::unique_ptr<host::PolygonObject> SimplifyMesh(const host::PolygonObject& mesh,
                                                  size_t targetTriangles) {
  const auto* uvw = static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  if (!uvw || TriangleCount(mesh) <= targetTriangles) return nullptr;
  const Corners corners = CornersOf(mesh, *uvw);
  std::vector<unsigned> kept(corners.indices.size());
  const size_t count = meshopt_simplify(kept.data(), corners.indices.data(), corners.indices.size(),
                                        corners.positions.data(), corners.points.size(),
                                        3 * sizeof(float), 3 * targetTriangles, SIMPLIFY_ERROR,
                                        meshopt_SimplifyLockBorder, nullptr);
  if (count >= corners.indices.size()) return nullptr;
  const int32_t triangles = static_cast<int32_t>(count / 3);
  auto points = host::FixedArray<host::Vector>::Unfilled(mesh.PointCount());
  auto polygons = host::FixedArray<host::Polygon>::Unfilled(triangles);
  auto tag = std::make_unique<host::UVWTag>(triangles);
  if (points.size() != mesh.PointCount() || polygons.size() != triangles ||
      tag->Count() != triangles) {
    return nullptr;
  }
  std::copy(mesh.Points(), mesh.Points() + mesh.PointCount(), points.data());
  const host::UVWHandle handle = tag->WriteHandle();
  for (int32_t i = 0; i < triangles; ++i) {
    const unsigned* t = &kept[3 * static_cast<size_t>(i)];
    polygons[i] = {corners.points[t[0]], corners.points[t[1]], corners.points[t[2]],
                   corners.points[t[2]]};
    host::SetUVW(handle, i, {corners.uvs[t[0]], corners.uvs[t[1]], corners.uvs[t[2]],
                             corners.uvs[t[2]]});
  }
  auto simplified = std::make_unique<host::PolygonObject>(std::move(points), std::move(polygons));
  simplified->SetName(mesh.Name());
  simplified->SetMatrix(mesh.LocalMatrix());
  simplified->AttachTag(std::move(tag));
  if (const host::BaseTag* phong = mesh.FindTag(host::TAG_PHONG)) {
    auto copy = std::make_unique<host::BaseTag>(host::TAG_PHONG);
    copy->Data() = phong->Data();
    simplified->AttachTag(std::move(copy));
  }
  return simplified;
}

}  // namespace app
