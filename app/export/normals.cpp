// Corner normals of polygon objects as their phong tag asks.
#include "app/export/normals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/export/counter_bump.h"
#include "host/ids.h"
#include "host/thread_pool.h"

namespace app {
namespace {

using Face = NormalSource::Face;

// Polygons per piece of parallel work: small meshes stay on one thread.
constexpr size_t PIECE = size_t{1} << 15;

host::Vector Sub(const host::Vector& a, const host::Vector& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
host::Vector Cross(const host::Vector& a, const host::Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const host::Vector& a, const host::Vector& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool IsTriangle(const host::Polygon& p) {
  return p.c == p.d;
}

int32_t Corner(const host::Polygon& p, int k) {
  const int32_t corners[4] = {p.a, p.b, p.c, p.d};
  return corners[k];
}

Face FaceOf(const host::Vector* points, const host::Polygon& p) {
  // A quadrangle's diagonals give its mean plane even when it is not flat.
  const host::Vector n = IsTriangle(p)
                             ? Cross(Sub(points[p.b], points[p.a]), Sub(points[p.c], points[p.a]))
                             : Cross(Sub(points[p.c], points[p.a]), Sub(points[p.d], points[p.b]));
  const double length = std::sqrt(Dot(n, n));
  if (!(length > 0) || !std::isfinite(length)) return {0, 0, 0, 0};
  return {n.x / length, n.y / length, n.z / length, length};
}

// Whether corner k repeats an earlier corner's point, so that a point lists a polygon once.
bool RepeatsEarlierCorner(const host::Polygon& p, int k) {
  // Spelled out: a loop over a corner array made at each call cost more than the lists it fills.
  switch (k) {
    case 1:
      return p.b == p.a;
    case 2:
      return p.c == p.a || p.c == p.b;
    case 3:
      return p.d == p.a || p.d == p.b || p.d == p.c;
    default:
      return false;
  }
}

// Inclusive prefix sums of `values` in place, by pieces on up to `threads` threads.
void PrefixSums(Buffer<size_t>& values, unsigned threads) {
  const size_t pieces = (values.size() + PIECE - 1) / PIECE;
  std::vector<size_t> totals(pieces + 1, 0);
  host::ParallelPieces(values.size(), PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin + 1; i < end; ++i) values[i] += values[i - 1];
    totals[begin / PIECE + 1] = values[end - 1];
  });
  for (size_t i = 1; i <= pieces; ++i) totals[i] += totals[i - 1];
  host::ParallelPieces(values.size(), PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) values[i] += totals[begin / PIECE];
  });
}

// Lists the polygons at each point: counted and placed by several threads, so each row is
// sorted afterwards to the increasing order that fixes the sums' rounding.
void GatherPointPolygons(NormalSource& source, unsigned threads) {
  const host::PolygonObject& mesh = *source.mesh;
  const host::Polygon* polygons = mesh.Polygons();
  const auto pointCount = static_cast<size_t>(mesh.PointCount());
  const bool shared = SharedCounters(static_cast<size_t>(mesh.PolygonCount()), PIECE, threads);
  // Point p's count goes to first[p + 2], so that after the prefix sums first[p + 1] is where
  // row p starts, and after the placing, where it ends: then first[p] is where it starts.
  Buffer<size_t>& first = source.first;
  first.resize(pointCount + 2);
  host::ParallelPieces(first.size(), PIECE, threads, [&](size_t begin, size_t end) {
    std::fill(first.data() + begin, first.data() + end, size_t{0});
  });
  auto eachCorner = [&](size_t begin, size_t end, auto&& visit) {
    for (size_t i = begin; i < end; ++i) {
      for (int k = 0; k < 4; ++k) {
        if (!RepeatsEarlierCorner(polygons[i], k)) visit(i, Corner(polygons[i], k));
      }
    }
  };
  host::ParallelPieces(
      static_cast<size_t>(mesh.PolygonCount()), PIECE, threads, [&](size_t b, size_t e) {
        eachCorner(b, e, [&](size_t, int32_t point) { Bump(first[point + 2], shared); });
      });
  PrefixSums(first, threads);
  source.polygons.resize(first.back());
  host::ParallelPieces(static_cast<size_t>(mesh.PolygonCount()), PIECE, threads,
                       [&](size_t b, size_t e) {
                         eachCorner(b, e, [&](size_t i, int32_t point) {
                           const size_t at = Bump(first[point + 1], shared);
                           source.polygons[at] = static_cast<int32_t>(i);
                         });
                       });
  first.pop_back();
  host::ParallelPieces(pointCount, PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      int32_t* row = &source.polygons[first[p]];
      const size_t n = first[p + 1] - first[p];
      // Rows are short: a point has a handful of polygons.
      for (size_t j = 1; j < n; ++j) {
        const int32_t v = row[j];
        size_t k = j;
        for (; k > 0 && row[k - 1] > v; --k) row[k] = row[k - 1];
        row[k] = v;
      }
    }
  });
}

Normal3f ToFloat(const host::Vector& n, const host::Vector& fallback) {
  const double length = std::sqrt(Dot(n, n));
  const host::Vector& v = length > 0 && std::isfinite(length) ? n : fallback;
  const double s = length > 0 && std::isfinite(length) ? 1.0 / length : 1.0;
  return {static_cast<float>(v.x * s), static_cast<float>(v.y * s), static_cast<float>(v.z * s)};
}

constexpr host::Vector NO_AREA_NORMAL{0, 1, 0};

// The sum of the weighted normals of `row`'s polygons that `keep` admits, in the row's order.
template <typename Keep>
host::Vector SumOf(const NormalSource& source, size_t begin, size_t end, Keep&& keep) {
  host::Vector sum;
  for (size_t r = begin; r < end; ++r) {
    const Face& other = source.faces[source.polygons[r]];
    if (!keep(r, other)) continue;
    sum = {sum.x + other.x * other.weight, sum.y + other.y * other.weight,
           sum.z + other.z * other.weight};
  }
  return sum;
}

// A point whose polygons all meet one another within the angle gives each of its corners the
// same sum, row and order: it is made once. Dot is symmetric to the bit, so each pair is
// tested once. A sum without length falls back on each corner's own polygon, so stays apart.
void ShareWholeRows(NormalSource& source, unsigned threads) {
  const size_t points = source.first.size() - 1;
  source.shared.resize(points);
  host::ParallelPieces(points, PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      const size_t first = source.first[p], last = source.first[p + 1];
      bool whole = true;
      for (size_t r = first; whole && r < last; ++r) {
        const host::Vector unit = source.faces[source.polygons[r]].Unit();
        for (size_t s = r + 1; whole && s < last; ++s) {
          whole = Dot(source.faces[source.polygons[s]].Unit(), unit) > source.cosLimit;
        }
      }
      const host::Vector sum = SumOf(source, first, last, [](size_t, const Face&) { return true; });
      const double length = std::sqrt(Dot(sum, sum));
      source.shared[p].whole = whole && length > 0 && std::isfinite(length);
      if (source.shared[p].whole) source.shared[p].normal = ToFloat(sum, sum);
    }
  });
}

}  // namespace

std::optional<double> SmoothingAngle(const host::BaseObject& object) {
  const host::BaseTag* phong = object.FindTag(host::TAG_PHONG);
  if (!phong) return std::nullopt;
  if (!phong->Data().GetBool(host::PHONG_ANGLE_LIMIT, true)) return std::numbers::pi;
  return phong->Data().GetFloat(host::PHONG_ANGLE);
}

NormalSource PrepareNormals(const host::PolygonObject& mesh, std::optional<double> angle,
                            unsigned threads) {
  NormalSource source;
  source.mesh = &mesh;
  source.angle = angle;
  source.cosLimit = angle ? std::cos(*angle) : 1.0;
  const host::Polygon* polygons = mesh.Polygons();
  source.faces.resize(static_cast<size_t>(mesh.PolygonCount()));
  host::ParallelPieces(source.faces.size(), PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) source.faces[i] = FaceOf(mesh.Points(), polygons[i]);
  });
  if (angle) {
    GatherPointPolygons(source, threads);
    ShareWholeRows(source, threads);
  }
  return source;
}

void PolygonNormals(const NormalSource& source, int32_t i, Normal3f out[4]) {
  const Face& own = source.faces[i];
  if (!source.angle || own.weight == 0) {
    out[0] = out[1] = out[2] = out[3] = ToFloat(own.Unit(), NO_AREA_NORMAL);
    return;
  }
  const host::Polygon& polygon = source.mesh->Polygons()[i];
  const host::Vector unit = own.Unit();
  for (int k = 0; k < 4; ++k) {
    const int32_t point = Corner(polygon, k);
    if (source.shared[point].whole) {
      out[k] = source.shared[point].normal;
      continue;
    }
    const host::Vector sum = SumOf(
        source, source.first[point], source.first[point + 1], [&](size_t r, const Face& other) {
          return source.polygons[r] == i || Dot(other.Unit(), unit) > source.cosLimit;
        });
    out[k] = ToFloat(sum, unit);
  }
}

std::vector<Normal3f> CornerNormals(const host::PolygonObject& mesh, std::optional<double> angle,
                                    unsigned threads) {
  const NormalSource source = PrepareNormals(mesh, angle, threads);
  std::vector<Normal3f> corners(4 * static_cast<size_t>(mesh.PolygonCount()));
  host::ParallelPieces(source.faces.size(), PIECE, threads, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      PolygonNormals(source, static_cast<int32_t>(i), &corners[4 * i]);
    }
  });
  return corners;
}

}  // namespace app
