// Leaf instances as copies of their source's export form, merged into one mesh.
#include "app/export/leaf_copies.h"

#include <cmath>
#include <utility>
#include <vector>

#include "app/core/file_space.h"
#include "host/ids.h"

namespace app {
namespace {

// The triple product v1 · (v2 × v3). AppendLeafCopy uses only its sign: negative means the
// placement mirrors.
double Determinant(const host::Matrix& m) {
  const host::Vector &x = m.v1, &y = m.v2, &z = m.v3;
  return x.x * (y.y * z.z - y.z * z.y) - x.y * (y.x * z.z - y.z * z.x) +
         x.z * (y.x * z.y - y.y * z.x);
}

// The cofactor matrix of m's axes applied to n: normals map through it (up to the sign of the
// determinant) without the inverse.
host::Vector Cofactor(const host::Matrix& m, const host::Vector& n) {
  // The cross products of the axes are the columns of the result. With x stretched by 2, normal
  // (1, 1, 0) becomes (1, 2, 0), still at right angles to the surface direction (1, -1, 0), which
  // becomes (2, -1, 0). Nothing is divided, so a flat placement is no special case.
  const host::Vector &a = m.v1, &b = m.v2, &c = m.v3;
  const host::Vector bc{b.y * c.z - b.z * c.y, b.z * c.x - b.x * c.z, b.x * c.y - b.y * c.x};
  const host::Vector ca{c.y * a.z - c.z * a.y, c.z * a.x - c.x * a.z, c.x * a.y - c.y * a.x};
  const host::Vector ab{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return {bc.x * n.x + ca.x * n.y + ab.x * n.z, bc.y * n.x + ca.y * n.y + ab.y * n.z,
          bc.z * n.x + ca.z * n.y + ab.z * n.z};
}

}  // namespace

host::Vector Normalized(const host::Vector& v, const host::Vector& fallback) {
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negation so that a NaN length takes the fallback too.
  if (!(n > 0)) return fallback;
  return {v.x / n, v.y / n, v.z / n};
}

host::Matrix FilePlace(const host::Matrix& m, double scale) {
  host::Matrix f = MirrorZ(m);
  // Only the offset is scaled, because the export form's positions are in file units already and
  // scaled axes would resize the leaf a second time.
  f.offset = {f.offset.x * scale, f.offset.y * scale, f.offset.z * scale};
  return f;
}

void AppendLeafCopy(const ExportMesh& source, const host::Matrix& m, size_t first, size_t polygon,
                    ExportMesh& merged) {
  const double det = Determinant(m);
  for (size_t v = 0; v < source.VertexCount(); ++v) {
    const float* p = &source.positions[3 * v];
    const float* n = &source.normals[3 * v];
    const host::Vector at = Transform(m, {p[0], p[1], p[2]});
    host::Vector normal = Normalized(Cofactor(m, {n[0], n[1], n[2]}), {0, 1, 0});
    // The cofactor matrix is the inverse transpose times the determinant, so a negative
    // determinant leaves the normal reversed. Mirrored in x, (0, 0, 1) comes out as (0, 0, -1) and
    // is turned back here.
    if (det < 0) normal = {-normal.x, -normal.y, -normal.z};
    const double position[3] = {at.x, at.y, at.z};
    const double turned[3] = {normal.x, normal.y, normal.z};
    const size_t g = first + v;
    for (size_t k = 0; k < 3; ++k) {
      merged.positions[3 * g + k] = static_cast<float>(position[k]);
      merged.normals[3 * g + k] = static_cast<float>(turned[k]);
    }
    merged.uvs[2 * g] = source.uvs[2 * v];
    merged.uvs[2 * g + 1] = source.uvs[2 * v + 1];
    // Copied without an offset, so the copies of a leaf repeat the source's point numbers.
    merged.points[g] = source.points[v];
  }
  for (size_t q = 0; q < source.PolygonCount(); ++q) {
    const uint32_t* s = &source.polygons[4 * q];
    // Source indices count from the copy's own first vertex: the third copy of a four-vertex leaf
    // adds 8.
    const uint32_t base = static_cast<uint32_t>(first);
    // A mirror turns fronts into backs: a, b, c, d becomes a, d, c, b, and a triangle a, b, c, c
    // becomes a, c, b, b (a triangle's fourth index repeats its third).
    uint32_t corners[4] = {s[0], s[1], s[2], s[3]};
    if (det < 0 && s[2] == s[3]) {
      corners[1] = corners[3] = s[2];
      corners[2] = s[1];
    } else if (det < 0) {
      // Exchanging the second and fourth corners reverses a quad's winding and keeps its first
      // corner.
      std::swap(corners[1], corners[3]);
    }
    for (size_t k = 0; k < 4; ++k) merged.polygons[4 * (polygon + q) + k] = base + corners[k];
  }
}

void ResizeExportMesh(ExportMesh& mesh, size_t vertices, size_t polygons) {
  mesh.points.resize(vertices);
  mesh.positions.resize(3 * vertices);
  mesh.normals.resize(3 * vertices);
  mesh.uvs.resize(2 * vertices);
  // Four indices per polygon, whether it is a quad or a triangle.
  mesh.polygons.resize(4 * polygons);
}

// Collects the leaves first so that the mesh can be sized once; AppendLeafCopy writes by index and
// does not grow the arrays.
ExportMesh MergedLeafMesh(const TreeOutput& tree, int slot, const ExportMesh& source,
                          double scale) {
  std::vector<const host::BaseObject*> shown;
  // A tree without an output object has no leaves to collect and yields an empty mesh.
  for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
       o = o->Next()) {
    if (o->Type() == host::OBJECT_INSTANCE && LeafSlotOf(tree, o) == slot &&
        Placeable(o->LocalMatrix())) {
      shown.push_back(o);
    }
  }
  ExportMesh merged;
  const size_t vertices = source.VertexCount();
  ResizeExportMesh(merged, vertices * shown.size(), source.PolygonCount() * shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    // Each copy has a range of its own: for a leaf of 10 vertices and 4 polygons, copy 3 starts at
    // vertex 30 and polygon 12.
    AppendLeafCopy(source, FilePlace(shown[i]->LocalMatrix(), scale), i * vertices,
                   i * source.PolygonCount(), merged);
  }
  return merged;
}

}  // namespace app
