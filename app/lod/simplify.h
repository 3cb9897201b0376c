// meshoptimizer's simplifier on a lower level's tree mesh.
#pragma once

#include <cstddef>
#include <memory>

#include "host/polygon.h"

namespace app {

// `mesh` (with its UVW tag) simplified towards `targetTriangles`, as triangles with their UVWs
// and the same phong tag; null when it has no more triangles than that already, or when the
// simplifier cannot take any away. The texture's seams are kept as they are: a vertex is a
// point with one UV, and the edges where the UVs split are borders the simplifier leaves.
std::unique_ptr<host::PolygonObject> SimplifyMesh(const host::PolygonObject& mesh,
                                                  size_t targetTriangles);

// The triangles of `mesh`: one per triangle, two per quadrangle.
size_t TriangleCount(const host::PolygonObject& mesh);

}  // namespace app
