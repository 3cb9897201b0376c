// Polygon objects in the form the exporters write.
#include "app/export/export_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/export/normals.h"
#include "host/ids.h"
#include "host/tags.h"
#include "host/thread_pool.h"

namespace app {
namespace {

constexpr uint32_t NO_VERTEX = std::numeric_limits<uint32_t>::max();
// Polygons per run welded on its own: small meshes stay on one thread.
constexpr size_t RUN_POLYGONS = size_t{1} << 12;
// Polygons per piece of the triangle lists.
constexpr size_t TRIANGLE_PIECE = size_t{1} << 15;
// What tells a point's vertices apart, as written: u, v and the mirrored normal's x, y, z.
constexpr size_t KEY = 5;

// A vertex a later run found first in an earlier one.
struct Repeat {
  uint32_t vertex;  // in the later run
  uint32_t run;
  uint32_t at;  // the vertex in `run`
};

// The welding tables of all runs, each allocated once for the whole mesh rather than per run
// and thread: run r's vertices take the slots from 4 * begin on (a vertex per corner at most),
// its points' heads those from its own offset. Pages only count once written.
// The corners' vertices go straight to the mesh's polygons, as run vertices until numbered.
struct Tables {
  Buffer<uint32_t> head;  // per point of a run, its last vertex there
  // Per vertex, the one made before it at its point; once all are welded, its mesh index.
  Buffer<uint32_t> next;
  Buffer<int32_t> point;  // per vertex
  Buffer<float> keys;     // KEY per vertex
};

// A run of consecutive polygons, welded among themselves and then against earlier runs. Its
// vertices are numbered in the order of their first corners, which the mesh's order extends.
// Each on its own cache lines, as threads update neighbouring runs at once.
struct alignas(64) Run {
  int32_t begin = 0, end = 0;  // its polygons
  // The points they use lie in low..high.
  int32_t low = std::numeric_limits<int32_t>::max(), high = -1;
  size_t heads = 0;  // where its points' heads start in the tables
  uint32_t vertices = 0;
  std::vector<uint32_t> earlier;  // runs before this one whose points overlap its own
  std::vector<Repeat> repeats;
  uint32_t fresh = 0;  // vertices no earlier run has
  uint32_t base = 0;   // the mesh index of the first of them

  size_t Slot(uint32_t vertex) const { return 4 * static_cast<size_t>(begin) + vertex; }
  size_t Head(int32_t p) const { return heads + static_cast<size_t>(p - low); }
  size_t Points() const { return static_cast<size_t>(high - low) + 1; }
  bool Holds(int32_t p) const { return p >= low && p <= high; }
};

void FindPoints(Run& run, const host::Polygon* polygons) {
  for (int32_t i = run.begin; i < run.end; ++i) {
    const host::Polygon& p = polygons[i];
    run.low = std::min({run.low, p.a, p.b, p.c, p.d});
    run.high = std::max({run.high, p.a, p.b, p.c, p.d});
  }
}

// The vertex of `run` at `point` with `key`, or NO_VERTEX. The values are compared as the
// floats they are written as, so vertices that would write alike are one.
uint32_t Find(const Tables& t, const Run& run, int32_t point, const float* key) {
  for (uint32_t i = t.head[run.Head(point)]; i != NO_VERTEX; i = t.next[run.Slot(i)]) {
    const float* k = &t.keys[KEY * run.Slot(i)];
    if (k[0] == key[0] && k[1] == key[1] && k[2] == key[2] && k[3] == key[3] && k[4] == key[4]) {
      return i;
    }
  }
  return NO_VERTEX;
}

uint32_t Vertex(Tables& t, Run& run, int32_t point, const host::Vector& uv, const Normal3f& n) {
  // The normal mirrors with the space.
  const float key[KEY] = {static_cast<float>(uv.x), static_cast<float>(uv.y), n.x, n.y, -n.z};
  const uint32_t found = Find(t, run, point, key);
  if (found != NO_VERTEX) return found;
  const uint32_t index = run.vertices++;
  const size_t slot = run.Slot(index);
  t.point[slot] = point;
  std::copy(key, key + KEY, &t.keys[KEY * slot]);
  t.next[slot] = t.head[run.Head(point)];
  t.head[run.Head(point)] = index;
  return index;
}

void Weld(Tables& t, Run& run, const host::PolygonObject& mesh, const NormalSource& normals,
          ExportMesh& out) {
  const auto* uvw = static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  const host::Polygon* polygons = mesh.Polygons();
  std::fill_n(&t.head[run.heads], run.Points(), NO_VERTEX);
  for (int32_t i = run.begin; i < run.end; ++i) {
    const host::Polygon& p = polygons[i];
    const host::UVWStruct uv = uvw && i < uvw->Count() ? uvw->Entry(i) : host::UVWStruct{};
    Normal3f n[4];
    PolygonNormals(normals, i, n);
    const uint32_t a = Vertex(t, run, p.a, uv.a, n[0]);
    const uint32_t b = Vertex(t, run, p.b, uv.b, n[1]);
    const uint32_t c = Vertex(t, run, p.c, uv.c, n[2]);
    uint32_t* o = &out.polygons[4 * static_cast<size_t>(i)];
    if (p.c == p.d) {
      o[0] = a, o[1] = c, o[2] = b, o[3] = b;
    } else {
      o[0] = a, o[1] = Vertex(t, run, p.d, uv.d, n[3]), o[2] = c, o[3] = b;
    }
  }
}

// Finds which vertices of runs[r] an earlier run made first. The earliest run holding a
// vertex is where it was made, so the earlier runs go in order.
void FindRepeats(const Tables& t, std::vector<Run>& runs, size_t r) {
  Run& run = runs[r];
  for (uint32_t v = 0; v < run.vertices; ++v) {
    const size_t slot = run.Slot(v);
    const int32_t point = t.point[slot];
    uint32_t at = NO_VERTEX;
    for (const uint32_t e : run.earlier) {
      if (runs[e].Holds(point) &&
          (at = Find(t, runs[e], point, &t.keys[KEY * slot])) != NO_VERTEX) {
        run.repeats.push_back({v, e, at});
        break;
      }
    }
  }
  run.fresh = run.vertices - static_cast<uint32_t>(run.repeats.size());
}

// Numbers the run's own vertices from its base on, in order; repeats wait for their makers'.
void Number(Tables& t, const Run& run) {
  size_t k = 0;
  uint32_t index = run.base;
  for (uint32_t v = 0; v < run.vertices; ++v) {
    const bool repeat = k < run.repeats.size() && run.repeats[k].vertex == v;
    k += repeat;
    t.next[run.Slot(v)] = repeat ? NO_VERTEX : index++;
  }
}

void WriteRun(const Tables& t, const Run& run, const host::Vector* points, double scale,
              ExportMesh& out) {
  for (uint32_t v = 0; v < run.vertices; ++v) {
    const size_t slot = run.Slot(v);
    const size_t g = t.next[slot];
    if (g < run.base) continue;  // made by an earlier run
    const float* key = &t.keys[KEY * slot];
    const host::Vector p = MirrorZ(points[t.point[slot]]);
    out.points[g] = t.point[slot];
    out.positions[3 * g] = static_cast<float>(p.x * scale);
    out.positions[3 * g + 1] = static_cast<float>(p.y * scale);
    out.positions[3 * g + 2] = static_cast<float>(p.z * scale);
    out.uvs[2 * g] = key[0];
    out.uvs[2 * g + 1] = key[1];
    out.normals[3 * g] = key[2];
    out.normals[3 * g + 1] = key[3];
    out.normals[3 * g + 2] = key[4];
  }
  for (size_t i = 4 * static_cast<size_t>(run.begin); i < 4 * static_cast<size_t>(run.end); ++i) {
    out.polygons[i] = t.next[run.Slot(out.polygons[i])];
  }
}

// Consecutive runs of about equal size, several per thread so that uneven ones even out. When
// the runs' points overlap too much for their tables (a mesh whose polygons jump about its
// points), one run holds everything.
std::vector<Run> SplitIntoRuns(const host::PolygonObject& mesh, unsigned threads) {
  const auto count = static_cast<size_t>(mesh.PolygonCount());
  const size_t wanted = std::min<size_t>(4 * size_t{threads}, count / RUN_POLYGONS);
  std::vector<Run> runs(std::max<size_t>(1, wanted));
  for (size_t r = 0; r < runs.size(); ++r) {
    runs[r].begin = static_cast<int32_t>(count * r / runs.size());
    runs[r].end = static_cast<int32_t>(count * (r + 1) / runs.size());
  }
  host::ParallelFor(runs.size(), threads, [&](size_t r) { FindPoints(runs[r], mesh.Polygons()); });
  size_t heads = 0;
  for (const Run& run : runs) heads += run.Points();
  if (runs.size() > 1 && heads > 2 * static_cast<size_t>(mesh.PointCount()) + 4096 * runs.size()) {
    runs.assign(1, Run{});
    runs[0].end = static_cast<int32_t>(count);
    FindPoints(runs[0], mesh.Polygons());
  }
  heads = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    runs[r].heads = heads;
    heads += runs[r].Points();
    for (size_t e = 0; e < r; ++e) {
      if (runs[e].low <= runs[r].high && runs[r].low <= runs[e].high) {
        runs[r].earlier.push_back(static_cast<uint32_t>(e));
      }
    }
  }
  return runs;
}

}  // namespace

ExportMesh BuildExportMesh(const host::PolygonObject& mesh, unsigned threads, double scale) {
  ExportMesh out;
  if (mesh.PolygonCount() == 0) return out;
  const NormalSource normals = PrepareNormals(mesh, SmoothingAngle(mesh), threads);
  std::vector<Run> runs = SplitIntoRuns(mesh, threads);
  const size_t corners = 4 * static_cast<size_t>(mesh.PolygonCount());
  Tables t;
  t.head.resize(runs.back().heads + runs.back().Points());
  t.next.resize(corners);
  t.point.resize(corners);
  t.keys.resize(KEY * corners);
  out.polygons.resize(corners);
  host::ParallelFor(runs.size(), threads, [&](size_t r) { Weld(t, runs[r], mesh, normals, out); });
  // Every run is welded before any looks into the earlier ones.
  host::ParallelFor(runs.size(), threads, [&](size_t r) { FindRepeats(t, runs, r); });
  size_t vertices = 0;
  for (Run& run : runs) {
    run.base = static_cast<uint32_t>(vertices);
    vertices += run.fresh;
  }
  host::ParallelFor(runs.size(), threads, [&](size_t r) { Number(t, runs[r]); });
  // A repeat takes the index of a vertex that is none, final after the pass above.
  host::ParallelFor(runs.size(), threads, [&](size_t r) {
    for (const Repeat& repeat : runs[r].repeats) {
      t.next[runs[r].Slot(repeat.vertex)] = t.next[runs[repeat.run].Slot(repeat.at)];
    }
  });
  out.points.resize(vertices);
  out.positions.resize(3 * vertices);
  out.normals.resize(3 * vertices);
  out.uvs.resize(2 * vertices);
  host::ParallelFor(runs.size(), threads,
                    [&](size_t r) { WriteRun(t, runs[r], mesh.Points(), scale, out); });
  return out;
}

size_t AppendTriangles(const ExportMesh& mesh, Buffer<uint32_t>& triangles, unsigned threads) {
  // Distinct vertices may stand at one position (a branch tip's ring closes to a point):
  // such a triangle has no area and would only cost a draw.
  auto samePlace = [&](uint32_t a, uint32_t b) {
    return a == b ||
           std::equal(&mesh.positions[3 * a], &mesh.positions[3 * a + 3], &mesh.positions[3 * b]);
  };
  // Counted first and then written, each piece at its place.
  auto eachTriangle = [&](size_t begin, size_t end, auto&& take) {
    auto append = [&](uint32_t a, uint32_t b, uint32_t c) {
      if (!samePlace(a, b) && !samePlace(b, c) && !samePlace(a, c)) take(a, b, c);
    };
    for (size_t i = begin; i < end; ++i) {
      const uint32_t* o = &mesh.polygons[4 * i];
      append(o[0], o[1], o[2]);
      if (o[2] != o[3]) append(o[0], o[2], o[3]);
    }
  };
  const size_t pieces = (mesh.PolygonCount() + TRIANGLE_PIECE - 1) / TRIANGLE_PIECE;
  std::vector<size_t> at(pieces + 1, 0);
  host::ParallelPieces(mesh.PolygonCount(), TRIANGLE_PIECE, threads, [&](size_t begin, size_t end) {
    size_t count = 0;
    eachTriangle(begin, end, [&](uint32_t, uint32_t, uint32_t) { count += 3; });
    at[begin / TRIANGLE_PIECE + 1] = count;
  });
  const size_t before = triangles.size();
  at[0] = before;
  for (size_t k = 0; k < pieces; ++k) at[k + 1] += at[k];
  triangles.resize(at.back());
  host::ParallelPieces(mesh.PolygonCount(), TRIANGLE_PIECE, threads, [&](size_t begin, size_t end) {
    uint32_t* o = triangles.data() + at[begin / TRIANGLE_PIECE];
    eachTriangle(begin, end,
                 [&](uint32_t a, uint32_t b, uint32_t c) { *o++ = a, *o++ = b, *o++ = c; });
  });
  return (triangles.size() - before) / 3;
}

}  // namespace app
