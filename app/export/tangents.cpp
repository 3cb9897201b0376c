// Per-vertex tangents from positions, normals and UVs.
#include "app/export/tangents.h"

#include <array>
#include <cmath>
#include <vector>

#include "host/thread_pool.h"

namespace app {
namespace {

using D3 = std::array<double, 3>;

// Vertices per piece of the finishing pass.
constexpr size_t PIECE = size_t{1} << 16;

D3 Sub(const D3& a, const D3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const D3& a, const D3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
D3 Cross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

D3 At(const Buffer<float>& values, uint32_t vertex) {
  return {values[3 * vertex], values[3 * vertex + 1], values[3 * vertex + 2]};
}

// The sums of the triangle frames at each vertex: where u grows, and where v falls.
struct Frames {
  std::vector<D3> u, up;
};

void AddTriangle(const ExportMesh& mesh, const uint32_t* corner, Frames& frames) {
  const D3 p0 = At(mesh.positions, corner[0]);
  const D3 e1 = Sub(At(mesh.positions, corner[1]), p0);
  const D3 e2 = Sub(At(mesh.positions, corner[2]), p0);
  const double u0 = mesh.uvs[2 * corner[0]], v0 = mesh.uvs[2 * corner[0] + 1];
  const double du1 = mesh.uvs[2 * corner[1]] - u0, du2 = mesh.uvs[2 * corner[2]] - u0;
  // Measured upward: glTF's v runs from the top, a normal map's green from the bottom.
  const double dv1 = v0 - mesh.uvs[2 * corner[1] + 1], dv2 = v0 - mesh.uvs[2 * corner[2] + 1];
  const double det = du1 * dv2 - du2 * dv1;
  if (det == 0 || !std::isfinite(det)) return;
  const double r = 1 / det;
  D3 t, b;
  for (int k = 0; k < 3; ++k) {
    t[k] = (e1[k] * dv2 - e2[k] * dv1) * r;
    b[k] = (e2[k] * du1 - e1[k] * du2) * r;
  }
  for (int k = 0; k < 3; ++k) {
    D3& su = frames.u[corner[k]];
    D3& sb = frames.up[corner[k]];
    for (int j = 0; j < 3; ++j) {
      su[j] += t[j];
      sb[j] += b[j];
    }
  }
}

// A unit vector perpendicular to the unit `n`.
D3 AnyPerpendicular(const D3& n) {
  const D3 axis = std::abs(n[0]) < 0.9 ? D3{1, 0, 0} : D3{0, 1, 0};
  const D3 p = Cross(n, axis);
  const double length = std::sqrt(Dot(p, p));
  return {p[0] / length, p[1] / length, p[2] / length};
}

}  // namespace

Buffer<float> VertexTangents(const ExportMesh& mesh, const Buffer<uint32_t>& triangles,
                             unsigned threads) {
  const size_t vertices = mesh.VertexCount();
  Frames frames{std::vector<D3>(vertices, D3{0, 0, 0}), std::vector<D3>(vertices, D3{0, 0, 0})};
  for (size_t i = 0; i + 2 < triangles.size(); i += 3) AddTriangle(mesh, &triangles[i], frames);
  Buffer<float> tangents;
  tangents.resize(4 * vertices);
  host::ParallelPieces(vertices, PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t v = begin; v < end; ++v) {
      const D3 n = At(mesh.normals, static_cast<uint32_t>(v));
      const D3& u = frames.u[v];
      // Gram-Schmidt: the part of u along the surface.
      const double along = Dot(n, u);
      D3 t = {u[0] - n[0] * along, u[1] - n[1] * along, u[2] - n[2] * along};
      const double length = std::sqrt(Dot(t, t));
      t = length > 1e-12 && std::isfinite(length)
              ? D3{t[0] / length, t[1] / length, t[2] / length}
              : AnyPerpendicular(n);
      const double w = Dot(Cross(n, t), frames.up[v]) < 0 ? -1.0 : 1.0;
      for (int k = 0; k < 3; ++k) tangents[4 * v + k] = static_cast<float>(t[k]);
      tangents[4 * v + 3] = static_cast<float>(w);
    }
  });
  return tangents;
}

}  // namespace app
