// Simplifying a level's mesh with meshoptimizer.
#include "app/lod/simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/ids.h"
#include "host/tags.h"

namespace app {
namespace {

// The UVs each point has at the corners of the mesh: more than one where a seam of the texture
// runs through it.
using PointUvs = std::vector<std::vector<host::Vector>>;

// UVW entry i belongs to polygon i, corner by corner, so one pass over the polygons fills the
// lists. A point that no polygon uses keeps an empty list.
PointUvs UvsOfPoints(const host::PolygonObject& mesh, const host::UVWTag& uvw) {
  PointUvs uvs(static_cast<size_t>(mesh.PointCount()));
  auto add = [&](int32_t point, const host::Vector& uv) {
    std::vector<host::Vector>& list = uvs[static_cast<size_t>(point)];
    // Only exactly equal UVs count as the same. Where d repeats c in a triangle, its UV adds
    // nothing as long as t.d equals t.c.
    if (std::find(list.begin(), list.end(), uv) == list.end()) list.push_back(uv);
  };
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    const host::Polygon& p = mesh.Polygons()[i];
    const host::UVWStruct& t = uvw.Entry(i);
    add(p.a, t.a), add(p.b, t.b), add(p.c, t.c), add(p.d, t.d);
  }
  return uvs;
}

// The sum of the differences in u and v, without a root: it only ranks candidates against each
// other.
double Distance(const host::Vector& a, const host::Vector& b) {
  return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// `candidates` must not be empty, as the search starts from its front. On a tie the earlier one
// stays. The result refers into the list and lives no longer than it.
const host::Vector& Nearest(const std::vector<host::Vector>& candidates, const host::Vector& to) {
  const host::Vector* best = &candidates.front();
  for (const host::Vector& c : candidates) {
    if (Distance(c, to) < Distance(*best, to)) best = &c;
  }
  return *best;
}

// The UVs of a simplified triangle's corners: of each corner's UVs, those lying together, so
// that a triangle beside a seam takes the seam's UVs on its own side.
host::UVWStruct TriangleUvw(const PointUvs& uvs, const int32_t corners[3]) {
  host::UVWStruct best{};
  double spread = std::numeric_limits<double>::infinity();
  // Each UV of the first corner is tried as the side of the seam, with the other corners' UVs
  // nearest to it. With equal v, if the first corner has u 0 and 2 and the others 0.1 and 0.2,
  // starting from 0 spreads 0.1 + 0.2 + 0.1 = 0.4 and starting from 2 spreads 1.9 + 1.8 + 0.1 =
  // 3.8, so 0 is taken.
  for (const host::Vector& a : uvs[static_cast<size_t>(corners[0])]) {
    const host::Vector& b = Nearest(uvs[static_cast<size_t>(corners[1])], a);
    const host::Vector& c = Nearest(uvs[static_cast<size_t>(corners[2])], a);
    if (const double d = Distance(a, b) + Distance(a, c) + Distance(b, c); d < spread) {
      spread = d;
      // The third UV is repeated for d, as the triangle's polygon repeats its third point.
      best = {a, b, c, c};
    }
  }
  return best;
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
                                                  size_t targetTriangles, float maxError) {
  const auto* uvw = static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  // A mesh without a UVW tag gives null too, as the new triangles take their UVs from it.
  if (!uvw || TriangleCount(mesh) <= targetTriangles) return nullptr;
  std::vector<float> positions;
  positions.reserve(3 * static_cast<size_t>(mesh.PointCount()));
  for (int32_t i = 0; i < mesh.PointCount(); ++i) {
    const host::Vector& p = mesh.Points()[i];
    // The simplifier takes single precision.
    positions.insert(positions.end(),
                     {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  }
  std::vector<unsigned> indices;
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    const host::Polygon& p = mesh.Polygons()[i];
    const auto a = static_cast<unsigned>(p.a), b = static_cast<unsigned>(p.b),
               c = static_cast<unsigned>(p.c), d = static_cast<unsigned>(p.d);
    // A quadrangle is cut along a–c: points 0, 1, 2, 3 give (0, 1, 2) and (0, 2, 3). A triangle
    // has c == d, and its second half would have no area.
    indices.insert(indices.end(), {a, b, c});
    if (c != d) indices.insert(indices.end(), {a, c, d});
  }
  // Welded by point, not by UV: the seams are no borders, so the tubes can lose sides.
  std::vector<unsigned> kept(indices.size());
  // Both the target and the result count indices, three per triangle: a target of 500 triangles is
  // passed as 1500. The result can stay above the target where `maxError` stops the simplifier
  // first. `kept` is as long as the input, the most it may write.
  const size_t count =
      meshopt_simplify(kept.data(), indices.data(), indices.size(), positions.data(),
                       static_cast<size_t>(mesh.PointCount()), 3 * sizeof(float),
                       3 * targetTriangles, maxError, 0, nullptr);
  if (count >= indices.size()) return nullptr;
  const PointUvs uvs = UvsOfPoints(mesh, *uvw);
  const int32_t triangles = static_cast<int32_t>(count / 3);
  // All the points are kept, even those no triangle uses any more, so the simplifier's indices
  // stay valid without renumbering.
  auto points = host::FixedArray<host::Vector>::Unfilled(mesh.PointCount());
  auto polygons = host::FixedArray<host::Polygon>::Unfilled(triangles);
  auto tag = std::make_unique<host::UVWTag>(triangles);
  // An array or tag that did not get the size asked for ends the work here, before anything is
  // written into it.
  if (points.size() != mesh.PointCount() || polygons.size() != triangles ||
      tag->Count() != triangles) {
    return nullptr;
  }
  std::copy(mesh.Points(), mesh.Points() + mesh.PointCount(), points.data());
  const host::UVWHandle handle = tag->WriteHandle();
  for (int32_t i = 0; i < triangles; ++i) {
    const unsigned* t = &kept[3 * static_cast<size_t>(i)];
    const int32_t corners[3] = {static_cast<int32_t>(t[0]), static_cast<int32_t>(t[1]),
                                static_cast<int32_t>(t[2])};
    polygons[i] = {corners[0], corners[1], corners[2], corners[2]};
    host::SetUVW(handle, i, TriangleUvw(uvs, corners));
  }
  // The arrays are moved into the new object, so they must be complete by now.
  auto simplified = std::make_unique<host::PolygonObject>(std::move(points), std::move(polygons));
  simplified->SetName(mesh.Name());
  simplified->SetMatrix(mesh.LocalMatrix());
  simplified->AttachTag(std::move(tag));
  // The phong tag is optional. Its data goes into a new tag, and the source mesh keeps its own.
  if (const host::BaseTag* phong = mesh.FindTag(host::TAG_PHONG)) {
    auto copy = std::make_unique<host::BaseTag>(host::TAG_PHONG);
    copy->Data() = phong->Data();
    simplified->AttachTag(std::move(copy));
  }
  return simplified;
}

}  // namespace app
