// Corner normals of polygon objects as their phong tag asks.
#include "app/mesh_normals.h"

#include <cmath>
#include <numbers>

#include "host/ids.h"

namespace app {
namespace {

struct FaceNormal {
  host::Vector unit;  // zero for a polygon without area
  double weight = 0;  // twice the area; only ratios matter
};

// The polygons at each point as one list in rows: those at point p are
// polygons[first[p]] up to polygons[first[p + 1]], in increasing polygon order.
struct PointPolygons {
  // Holds one entry more than there are points, so the last point's row has an end too.
  std::vector<size_t> first;
  std::vector<int32_t> polygons;
};

host::Vector Sub(const host::Vector& a, const host::Vector& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
host::Vector Cross(const host::Vector& a, const host::Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const host::Vector& a, const host::Vector& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A triangle is stored as a quadrangle whose last two corners are the same point.
bool IsTriangle(const host::Polygon& p) {
  return p.c == p.d;
}

int32_t Corner(const host::Polygon& p, int k) {
  const int32_t corners[4] = {p.a, p.b, p.c, p.d};
  return corners[k];
}

// Both cross products are twice the area, so triangles and quadrangles weigh alike in a sum. For a
// unit square the diagonals (1, 1, 0) and (-1, 1, 0) give (0, 0, 2), a weight of 2.
FaceNormal FaceNormalOf(const host::Vector* points, const host::Polygon& p) {
  // A quadrangle's diagonals give its mean plane even when it is not flat.
  const host::Vector n = IsTriangle(p)
                             ? Cross(Sub(points[p.b], points[p.a]), Sub(points[p.c], points[p.a]))
                             : Cross(Sub(points[p.c], points[p.a]), Sub(points[p.d], points[p.b]));
  const double length = std::sqrt(Dot(n, n));
  // Written as a negation so that a NaN length also ends up here, as a zero normal of weight 0.
  if (!(length > 0) || !std::isfinite(length)) return {};
  return {{n.x / length, n.y / length, n.z / length}, length};
}

// Whether corner k repeats an earlier corner's point, so that a point lists a polygon once.
bool RepeatsEarlierCorner(const host::Polygon& p, int k) {
  for (int j = 0; j < k; ++j) {
    if (Corner(p, j) == Corner(p, k)) return true;
  }
  return false;
}

// A counting sort in two passes: the first sizes each point's row, the second fills it. Both must
// skip repeated corners alike, or the rows would overrun or keep unfilled slots.
PointPolygons GatherPointPolygons(const host::PolygonObject& mesh) {
  PointPolygons rows;
  rows.first.assign(static_cast<size_t>(mesh.PointCount()) + 1, 0);
  const host::Polygon* polygons = mesh.Polygons();
  const int32_t count = mesh.PolygonCount();
  for (int32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 4; ++k) {
      // Counted one place up, so that the running sum below turns counts into row starts: counts 2
      // and 1 are stored as {0, 2, 1} and become {0, 2, 3}.
      if (!RepeatsEarlierCorner(polygons[i], k)) ++rows.first[Corner(polygons[i], k) + 1];
    }
  }
  for (size_t p = 1; p < rows.first.size(); ++p) rows.first[p] += rows.first[p - 1];
  rows.polygons.resize(rows.first.back());
  // A copy of the row starts that advances as rows fill, leaving rows.first intact.
  std::vector<size_t> next(rows.first.begin(), rows.first.end() - 1);
  for (int32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 4; ++k) {
      if (!RepeatsEarlierCorner(polygons[i], k)) rows.polygons[next[Corner(polygons[i], k)]++] = i;
    }
  }
  return rows;
}

// The fallback is used when the sum cancels out or is not finite. It is not scaled, so it must
// already have unit length.
Normal3f ToFloat(const host::Vector& n, const host::Vector& fallback) {
  const double length = std::sqrt(Dot(n, n));
  const host::Vector& v = length > 0 && std::isfinite(length) ? n : fallback;
  const double s = length > 0 && std::isfinite(length) ? 1.0 / length : 1.0;
  return {static_cast<float>(v.x * s), static_cast<float>(v.y * s), static_cast<float>(v.z * s)};
}

constexpr host::Vector NO_AREA_NORMAL{0, 1, 0};

}  // namespace

// No phong tag gives no angle, which CornerNormals shades flat. A tag with its limit off gives π,
// whose cosine of -1 lets in all but exactly opposite normals.
std::optional<double> SmoothingAngle(const host::BaseObject& object) {
  const host::BaseTag* phong = object.FindTag(host::TAG_PHONG);
  if (!phong) return std::nullopt;
  if (!phong->Data().GetBool(host::PHONG_ANGLE_LIMIT, true)) return std::numbers::pi;
  return phong->Data().GetFloat(host::PHONG_ANGLE);
}

// The result has four normals per polygon, corner k of polygon i at 4 * i + k. A triangle fills
// all four, its last repeating the third.
std::vector<Normal3f> CornerNormals(const host::PolygonObject& mesh, std::optional<double> angle) {
  const int32_t count = mesh.PolygonCount();
  const host::Polygon* polygons = mesh.Polygons();
  std::vector<FaceNormal> faces(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) faces[i] = FaceNormalOf(mesh.Points(), polygons[i]);

  std::vector<Normal3f> corners(4 * static_cast<size_t>(count));
  // Left empty without an angle, as the loop below then finishes each polygon before it reads the
  // rows.
  const PointPolygons rows = angle ? GatherPointPolygons(mesh) : PointPolygons{};
  const double cosLimit = angle ? std::cos(*angle) : 1.0;
  for (int32_t i = 0; i < count; ++i) {
    const FaceNormal& own = faces[i];
    Normal3f* out = &corners[4 * static_cast<size_t>(i)];
    if (!angle || own.weight == 0) {
      out[0] = out[1] = out[2] = out[3] = ToFloat(own.unit, NO_AREA_NORMAL);
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const int32_t point = Corner(polygons[i], k);
      host::Vector sum;
      for (size_t r = rows.first[point]; r < rows.first[point + 1]; ++r) {
        const FaceNormal& other = faces[rows.polygons[r]];
        // Cosines are compared, so a smaller angle means a larger value: at a limit of 60° (0.5) a
        // neighbour turned by 45° (0.71) joins and one at 90° (0) does not. The polygon itself is
        // let in by index, since at a limit of 0° its own product of about 1 need not exceed 1.
        if (rows.polygons[r] != i && !(Dot(other.unit, own.unit) > cosLimit)) continue;
        sum = {sum.x + other.unit.x * other.weight, sum.y + other.unit.y * other.weight,
               sum.z + other.unit.z * other.weight};
      }
      out[k] = ToFloat(sum, own.unit);
    }
  }
  return corners;
}

}  // namespace app
