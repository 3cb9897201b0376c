// meshoptimizer's simplifier on a lower level's tree mesh.
#pragma once

#include <cstddef>
#include <memory>

#include "host/polygon.h"

namespace app {

// The error a level's mesh is simplified within, a share of its extent: further would bend the
// branches.
constexpr float LEVEL_SIMPLIFY_ERROR = 0.01f;

// `mesh` (with its UVW tag) simplified towards `targetTriangles`, as triangles with their UVWs
// and the same phong tag; null when it has no more triangles than that already, or when the
// simplifier cannot take any away within `maxError` (a share of the mesh's extent). The simplifier
// welds by point, so a tube can lose sides across the texture's seam; each triangle then takes, of
// its corners' UVs, those on one side of the seam, so that no triangle stretches the texture across
// it.
std::unique_ptr<host::PolygonObject> SimplifyMesh(const host::PolygonObject& mesh,
                                                  size_t targetTriangles,
                                                  float maxError = LEVEL_SIMPLIFY_ERROR);

// The triangles of `mesh`: one per triangle, two per quadrangle.
size_t TriangleCount(const host::PolygonObject& mesh);

}  // namespace app
