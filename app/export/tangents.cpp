// Per-vertex tangents from positions, normals and UVs.
#include "app/export/tangents.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/export/counter_bump.h"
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

// The triangles at each vertex in increasing order: those at vertex v are
// triangles[first[v]] up to triangles[first[v + 1]], as indices of their first corner.
struct Corners {
  Buffer<uint32_t> first;
  Buffer<uint32_t> triangles;
};

// Counted and placed on `threads` threads with atomic counters, then each vertex's few
// triangles sorted: the same lists as a serial pass in triangle order.
Corners CornersOf(size_t vertices, const Buffer<uint32_t>& triangles, unsigned threads) {
  const bool shared = SharedCounters(triangles.size(), PIECE, threads);
  Corners corners;
  corners.first.resize(vertices + 1);
  Buffer<uint32_t> next;
  next.resize(vertices + 1);
  host::ParallelPieces(vertices + 1, PIECE, threads, [&](size_t begin, size_t end) {
    std::fill(next.begin() + begin, next.begin() + end, 0u);
  });
  host::ParallelPieces(triangles.size(), PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      Bump(next[triangles[i] + 1], shared);
    }
  });
  corners.first[0] = 0;
  for (size_t v = 0; v < vertices; ++v) corners.first[v + 1] = corners.first[v] + next[v + 1];
  std::copy(corners.first.begin(), corners.first.end() - 1, next.begin());
  corners.triangles.resize(triangles.size());
  host::ParallelPieces(triangles.size(), PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const uint32_t at = Bump(next[triangles[i]], shared);
      corners.triangles[at] = static_cast<uint32_t>(i - i % 3);
    }
  });
  host::ParallelPieces(vertices, PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t v = begin; v < end; ++v) {
      std::sort(corners.triangles.begin() + corners.first[v],
                corners.triangles.begin() + corners.first[v + 1]);
    }
  });
  return corners;
}

// Adds the frame of the triangle whose corners start at `corner`: where u grows to `u`, where
// v falls to `up`.
void AddFrame(const ExportMesh& mesh, const uint32_t* corner, D3& u, D3& up) {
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
  // Written out: GCC at -O2 keeps a three-step loop a loop.
  u[0] += (e1[0] * dv2 - e2[0] * dv1) * r;
  u[1] += (e1[1] * dv2 - e2[1] * dv1) * r;
  u[2] += (e1[2] * dv2 - e2[2] * dv1) * r;
  up[0] += (e2[0] * du1 - e1[0] * du2) * r;
  up[1] += (e2[1] * du1 - e1[1] * du2) * r;
  up[2] += (e2[2] * du1 - e1[2] * du2) * r;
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
  // Each vertex gathers its own triangles' frames, so that vertices are done in parallel and
  // each sums in triangle order, whatever the thread count.
  const Corners corners = CornersOf(vertices, triangles, threads);
  Buffer<float> tangents;
  tangents.resize(4 * vertices);
  host::ParallelPieces(vertices, PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t v = begin; v < end; ++v) {
      D3 u{0, 0, 0}, up{0, 0, 0};
      for (uint32_t i = corners.first[v]; i < corners.first[v + 1]; ++i) {
        AddFrame(mesh, &triangles[corners.triangles[i]], u, up);
      }
      const D3 n = At(mesh.normals, static_cast<uint32_t>(v));
      // Gram-Schmidt: the part of u along the surface.
      const double along = Dot(n, u);
      D3 t = {u[0] - n[0] * along, u[1] - n[1] * along, u[2] - n[2] * along};
      const double length = std::sqrt(Dot(t, t));
      t = length > 1e-12 && std::isfinite(length) ? D3{t[0] / length, t[1] / length, t[2] / length}
                                                  : AnyPerpendicular(n);
      const double w = Dot(Cross(n, t), up) < 0 ? -1.0 : 1.0;
      for (int k = 0; k < 3; ++k) tangents[4 * v + k] = static_cast<float>(t[k]);
      tangents[4 * v + 3] = static_cast<float>(w);
    }
  });
  return tangents;
}

}  // namespace app
