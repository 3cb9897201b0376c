// Per-vertex tangents from positions, normals and UVs.
#include "app/export/tangents.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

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

// The frame of the triangle whose corners start at `corner`: where u grows and where v falls;
// none when its UVs have no extent.
struct Frame {
  D3 u, up;
};

std::optional<Frame> FrameOf(const ExportMesh& mesh, const uint32_t* corner) {
  const D3 p0 = At(mesh.positions, corner[0]);
  const D3 e1 = Sub(At(mesh.positions, corner[1]), p0);
  const D3 e2 = Sub(At(mesh.positions, corner[2]), p0);
  const double u0 = mesh.uvs[2 * corner[0]], v0 = mesh.uvs[2 * corner[0] + 1];
  const double du1 = mesh.uvs[2 * corner[1]] - u0, du2 = mesh.uvs[2 * corner[2]] - u0;
  // Measured upward: glTF's v runs from the top, a normal map's green from the bottom.
  const double dv1 = v0 - mesh.uvs[2 * corner[1] + 1], dv2 = v0 - mesh.uvs[2 * corner[2] + 1];
  const double det = du1 * dv2 - du2 * dv1;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const double r = 1 / det;
  // Written out: GCC at -O2 keeps a three-step loop a loop.
  return Frame{{(e1[0] * dv2 - e2[0] * dv1) * r, (e1[1] * dv2 - e2[1] * dv1) * r,
                (e1[2] * dv2 - e2[2] * dv1) * r},
               {(e2[0] * du1 - e1[0] * du2) * r, (e2[1] * du1 - e1[1] * du2) * r,
                (e2[2] * du1 - e1[2] * du2) * r}};
}

void Add(const Frame& frame, D3& u, D3& up) {
  u[0] += frame.u[0];
  u[1] += frame.u[1];
  u[2] += frame.u[2];
  up[0] += frame.up[0];
  up[1] += frame.up[1];
  up[2] += frame.up[2];
}

// A unit vector perpendicular to the unit `n`.
D3 AnyPerpendicular(const D3& n) {
  const D3 axis = std::abs(n[0]) < 0.9 ? D3{1, 0, 0} : D3{0, 1, 0};
  const D3 p = Cross(n, axis);
  const double length = std::sqrt(Dot(p, p));
  return {p[0] / length, p[1] / length, p[2] / length};
}

// Vertex v's tangent from its normal and the sums of its triangles' frames.
void Finish(const ExportMesh& mesh, size_t v, const D3& u, const D3& up, float* tangent) {
  const D3 n = At(mesh.normals, static_cast<uint32_t>(v));
  // Gram-Schmidt: the part of u along the surface.
  const double along = Dot(n, u);
  D3 t = {u[0] - n[0] * along, u[1] - n[1] * along, u[2] - n[2] * along};
  const double length = std::sqrt(Dot(t, t));
  t = length > 1e-12 && std::isfinite(length) ? D3{t[0] / length, t[1] / length, t[2] / length}
                                              : AnyPerpendicular(n);
  const double w = Dot(Cross(n, t), up) < 0 ? -1.0 : 1.0;
  for (int k = 0; k < 3; ++k) tangent[k] = static_cast<float>(t[k]);
  tangent[3] = static_cast<float>(w);
}

// A mesh of one piece: each triangle's frame is made once and added to its three corners' sums
// in triangle order, the same sums in the same order as the gathering below, without its lists
// (and a third of the frames). Its 48 bytes a vertex would be too many for a large mesh.
Buffer<float> ScatteredTangents(const ExportMesh& mesh, const Buffer<uint32_t>& triangles) {
  const size_t vertices = mesh.VertexCount();
  std::vector<Frame> sums(vertices, Frame{{0, 0, 0}, {0, 0, 0}});
  for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
    const std::optional<Frame> frame = FrameOf(mesh, &triangles[i]);
    if (!frame) continue;
    for (int k = 0; k < 3; ++k) Add(*frame, sums[triangles[i + k]].u, sums[triangles[i + k]].up);
  }
  Buffer<float> tangents;
  tangents.resize(4 * vertices);
  for (size_t v = 0; v < vertices; ++v) Finish(mesh, v, sums[v].u, sums[v].up, &tangents[4 * v]);
  return tangents;
}

}  // namespace

Buffer<float> VertexTangents(const ExportMesh& mesh, const Buffer<uint32_t>& triangles,
                             unsigned threads) {
  const size_t vertices = mesh.VertexCount();
  if (vertices <= PIECE) return ScatteredTangents(mesh, triangles);
  // Each vertex gathers its own triangles' frames, so that vertices are done in parallel and
  // each sums in triangle order, whatever the thread count.
  const Corners corners = CornersOf(vertices, triangles, threads);
  Buffer<float> tangents;
  tangents.resize(4 * vertices);
  host::ParallelPieces(vertices, PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t v = begin; v < end; ++v) {
      D3 u{0, 0, 0}, up{0, 0, 0};
      for (uint32_t i = corners.first[v]; i < corners.first[v + 1]; ++i) {
        if (const auto frame = FrameOf(mesh, &triangles[corners.triangles[i]])) Add(*frame, u, up);
      }
      Finish(mesh, v, u, up, &tangents[4 * v]);
    }
  });
  return tangents;
}

}  // namespace app
