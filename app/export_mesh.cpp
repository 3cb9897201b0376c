// Polygon objects in the form the exporters write.
#include "app/export_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/mesh_normals.h"
#include "host/ids.h"
#include "host/tags.h"

namespace app {
namespace {

constexpr uint32_t NO_VERTEX = std::numeric_limits<uint32_t>::max();

// Vertices welded per point: each point heads a chain of the vertices made for it so far.
class Welder {
 public:
  Welder(ExportMesh& mesh, int32_t pointCount) : mesh_(mesh) {
    first_.assign(static_cast<size_t>(pointCount), NO_VERTEX);
    next_.reserve(static_cast<size_t>(pointCount));
  }

  // The vertex of (point, uv, normal), made when it is new. The values are compared as the
  // floats they are written as, so vertices that would write alike are one.
  uint32_t Vertex(int32_t point, const host::Vector& position, const host::Vector& uv,
                  const Normal3f& n) {
    const float u = static_cast<float>(uv.x);
    const float v = static_cast<float>(uv.y);
    for (uint32_t i = first_[point]; i != NO_VERTEX; i = next_[i]) {
      const float* t = &mesh_.uvs[2 * size_t{i}];
      const float* m = &mesh_.normals[3 * size_t{i}];
      if (t[0] == u && t[1] == v && m[0] == n.x && m[1] == n.y && m[2] == -n.z) return i;
    }
    const auto index = static_cast<uint32_t>(mesh_.points.size());
    const host::Vector p = MirrorZ(position);
    mesh_.points.push_back(point);
    mesh_.positions.insert(mesh_.positions.end(), {static_cast<float>(p.x), static_cast<float>(p.y),
                                                   static_cast<float>(p.z)});
    // The normal mirrors with the space.
    mesh_.normals.insert(mesh_.normals.end(), {n.x, n.y, -n.z});
    mesh_.uvs.insert(mesh_.uvs.end(), {u, v});
    next_.push_back(first_[point]);
    first_[point] = index;
    return index;
  }

 private:
  ExportMesh& mesh_;
  std::vector<uint32_t> first_;
  std::vector<uint32_t> next_;
};

}  // namespace

host::Matrix MirrorZ(const host::Matrix& m) {
  return {MirrorZ(m.offset), MirrorZ(m.v1), MirrorZ(m.v2), {-m.v3.x, -m.v3.y, m.v3.z}};
}

host::Vector Transform(const host::Matrix& m, const host::Vector& p) {
  return {m.offset.x + p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x,
          m.offset.y + p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y,
          m.offset.z + p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z};
}

bool Placeable(const host::Matrix& m) {
  auto finite = [](const host::Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  };
  auto length = [](const host::Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
  if (!finite(m.offset) || !finite(m.v1) || !finite(m.v2) || !finite(m.v3)) return false;
  const double scale = length(m.v1) * length(m.v2) * length(m.v3);
  const host::Vector& a = m.v1;
  const host::Vector& b = m.v2;
  const host::Vector& c = m.v3;
  const double det =
      a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
  // Relative to the axes' lengths, so that tiny but sound leaves still count.
  return scale > 0 && std::isfinite(scale) && std::fabs(det) > 1e-9 * scale;
}

ExportMesh BuildExportMesh(const host::PolygonObject& mesh) {
  const std::vector<Normal3f> normals = CornerNormals(mesh, SmoothingAngle(mesh));
  const auto* uvw = static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  const int32_t count = mesh.PolygonCount();
  const host::Polygon* polygons = mesh.Polygons();
  const host::Vector* points = mesh.Points();

  ExportMesh out;
  const size_t expected = static_cast<size_t>(mesh.PointCount()) * 5 / 4;
  out.points.reserve(expected);
  out.positions.reserve(3 * expected);
  out.normals.reserve(3 * expected);
  out.uvs.reserve(2 * expected);
  out.polygons.resize(4 * static_cast<size_t>(count));
  Welder welder(out, mesh.PointCount());
  for (int32_t i = 0; i < count; ++i) {
    const host::Polygon& p = polygons[i];
    const host::UVWStruct uv = uvw && i < uvw->Count() ? uvw->Entry(i) : host::UVWStruct{};
    const Normal3f* n = &normals[4 * static_cast<size_t>(i)];
    const uint32_t a = welder.Vertex(p.a, points[p.a], uv.a, n[0]);
    const uint32_t b = welder.Vertex(p.b, points[p.b], uv.b, n[1]);
    const uint32_t c = welder.Vertex(p.c, points[p.c], uv.c, n[2]);
    const bool triangle = p.c == p.d;
    const uint32_t d = triangle ? c : welder.Vertex(p.d, points[p.d], uv.d, n[3]);
    uint32_t* o = &out.polygons[4 * static_cast<size_t>(i)];
    if (triangle) {
      o[0] = a, o[1] = c, o[2] = b, o[3] = b;
    } else {
      o[0] = a, o[1] = d, o[2] = c, o[3] = b;
    }
  }
  return out;
}

size_t AppendTriangles(const ExportMesh& mesh, std::vector<uint32_t>& triangles) {
  const size_t before = triangles.size();
  // Distinct vertices may stand at one position (a branch tip's ring closes to a point):
  // such a triangle has no area and would only cost a draw.
  auto samePlace = [&](uint32_t a, uint32_t b) {
    return a == b ||
           std::equal(&mesh.positions[3 * a], &mesh.positions[3 * a + 3], &mesh.positions[3 * b]);
  };
  auto append = [&](uint32_t a, uint32_t b, uint32_t c) {
    if (!samePlace(a, b) && !samePlace(b, c) && !samePlace(a, c)) {
      triangles.insert(triangles.end(), {a, b, c});
    }
  };
  for (size_t i = 0; i < mesh.PolygonCount(); ++i) {
    const uint32_t* o = &mesh.polygons[4 * i];
    append(o[0], o[1], o[2]);
    if (o[2] != o[3]) append(o[0], o[2], o[3]);
  }
  return (triangles.size() - before) / 3;
}

}  // namespace app
