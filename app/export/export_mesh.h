// Polygon objects in the form the exporters write: the right-handed space of glTF and OBJ,
// outward winding, and vertices welded by point, UV and normal.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/file_space.h"
#include "app/export/buffer.h"
#include "host/polygon.h"
#include "host/types.h"

namespace app {

// The base colours of the flat bark and leaf materials (export_materials.h), linear RGB.
constexpr float BARK_COLOR[3] = {0.30f, 0.22f, 0.15f};
constexpr float LEAF_COLOR[3] = {0.22f, 0.42f, 0.12f};

struct ExportMesh {
  // Per vertex: the host point it stands for and, in single precision, its position (the
  // mirrored point), unit normal and UV (the host's, origin top-left, as glTF has it).
  Buffer<int32_t> points;
  Buffer<float> positions;  // x, y, z
  Buffer<float> normals;    // x, y, z
  Buffer<float> uvs;        // u, v
  // Four vertex indices per polygon, counter-clockwise seen from the front: the host's
  // a, b, c, d become a, d, c, b. A triangle repeats its third index as its fourth.
  Buffer<uint32_t> polygons;

  size_t VertexCount() const { return points.size(); }
  size_t PolygonCount() const { return polygons.size() / 4; }
};

// The export form of `mesh`: the normals its phong tag asks for (mesh_normals.h), the UVs of
// its UVW tag (zero without one), and one vertex per distinct (point, UV, normal), so that
// vertices are duplicated only where a UV seam or a sharp edge splits them. Vertices are
// numbered in the order their first corners come (polygon by polygon, a, b, c, d), whatever
// the number of threads it runs on. Positions are the mirrored points times `scale` (the file
// unit's factor), computed in double and rounded once to float.
ExportMesh BuildExportMesh(const host::PolygonObject& mesh, unsigned threads = 1,
                           double scale = 1.0);

// Appends the triangles of `mesh` to `triangles`, three vertex indices each, counter-clockwise
// seen from the front; a quadrangle splits along its a-c diagonal. Triangles with two corners
// at one position (no area) are left out. Returns how many it appended; the same whatever the
// number of threads.
size_t AppendTriangles(const ExportMesh& mesh, Buffer<uint32_t>& triangles, unsigned threads = 1);

}  // namespace app
