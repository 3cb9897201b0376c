// Per-vertex tangents of an export mesh, for the normal maps of its material.
#pragma once

#include <cstdint>

#include "app/export/buffer.h"
#include "app/export/export_mesh.h"

namespace app {

// Four floats per vertex of `mesh` as glTF's TANGENT has them: a unit xyz perpendicular to the
// vertex's normal, pointing where u grows, and w (+1 or -1) such that cross(normal, xyz) · w
// points where the texture's rows go up (v falling, as glTF's v runs from the top). Each vertex
// sums the frames of the `triangles` (three vertex indices each) it is a corner of; one whose
// triangles give no direction (no UV extent) takes any perpendicular, with w = 1. Summed in
// double in triangle order, rounded to float at the end, the same on any number of threads.
Buffer<float> VertexTangents(const ExportMesh& mesh, const Buffer<uint32_t>& triangles,
                             unsigned threads = 1);

}  // namespace app
