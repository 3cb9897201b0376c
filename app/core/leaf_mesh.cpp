/*
 * Turns a gathered LeafMesh into a polygon object of the host. MakeLeaf first has MeshProblem look
 * for non-finite values, stray corners and a mismatched UV count, then allocates the object and
 * its UVW tag, and only then copies the data in. The copying does no checks of its own, so it
 * depends on that order. A failure gives null and a reason in `error`; success leaves `error`
 * alone.
 */
#include "app/core/leaf_mesh.h"

#include <algorithm>
#include <cmath>

#include "host/ids.h"
#include "host/operations.h"

namespace app {
namespace {

bool Finite(const host::Vector& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Why a gathered mesh cannot be a leaf, or empty.
std::string MeshProblem(const LeafMesh& leaf) {
  if (!leaf.Holds(0, 0)) return LeafMeshTooBig();
  if (!std::all_of(leaf.points.begin(), leaf.points.end(), Finite)) {
    return "has a point that is not a finite number";
  }
  // Corners are signed, so a negative one is ruled out before the cast to size_t.
  const auto inside = [&leaf](int32_t i) {
    return i >= 0 && static_cast<size_t>(i) < leaf.points.size();
  };
  for (size_t i = 0; i < leaf.polygons.size(); ++i) {
    const host::Polygon& p = leaf.polygons[i];
    // A triangle passes the test of `d` as well, since AddFace repeats its third corner there.
    if (!inside(p.a) || !inside(p.b) || !inside(p.c) || !inside(p.d)) {
      return "polygon " + std::to_string(i) + " has a corner outside its " +
             std::to_string(leaf.points.size()) + " points";
    }
  }
  // Either no UVs or exactly one set per polygon: MakeLeaf reads them by polygon index.
  if (!leaf.uvs.empty() && leaf.uvs.size() != leaf.polygons.size()) {
    return "has " + std::to_string(leaf.uvs.size()) + " texture coordinates for " +
           std::to_string(leaf.polygons.size()) + " polygons";
  }
  for (const host::UVWStruct& uv : leaf.uvs) {
    if (!Finite(uv.a) || !Finite(uv.b) || !Finite(uv.c) || !Finite(uv.d)) {
      return "has a texture coordinate that is not a finite number";
    }
  }
  return {};
}

}  // namespace

std::string LeafMeshTooBig() {
  return "has more than " + std::to_string(LEAF_MESH_LIMIT) +
         " points or polygons; a leaf mesh holds at most that many";
}

host::PolygonObject* MakeLeaf(const LeafMesh& leaf, const std::string& name, std::string* error) {
  if (std::string problem = MeshProblem(leaf); !problem.empty()) {
    *error = std::move(problem);
    return nullptr;
  }
  const auto pointCount = static_cast<int32_t>(leaf.points.size());
  const auto polygonCount = static_cast<int32_t>(leaf.polygons.size());
  host::PolygonObject* object = host::AllocatePolygonObject(pointCount, polygonCount);
  // The tag stays null when the object could not be allocated, so the one test below covers both
  // failures.
  host::BaseTag* tag =
      object ? host::AttachVariableTag(object, host::TAG_UVW, polygonCount) : nullptr;
  if (!tag) {
    host::FreeObject(object);
    *error = "the host cannot allocate its mesh";
    return nullptr;
  }
  // The object was allocated with the sizes of these same vectors, so both copies fill it exactly.
  std::copy(leaf.points.begin(), leaf.points.end(), object->Points());
  std::copy(leaf.polygons.begin(), leaf.polygons.end(), object->Polygons());
  const host::UVWHandle uvw = host::UVWWriteHandle(tag);
  // A mesh without UVs gets zeros, as a host's new polygons do.
  for (int32_t i = 0; i < polygonCount; ++i) {
    host::SetUVW(uvw, i, leaf.uvs.empty() ? host::UVWStruct{} : leaf.uvs[i]);
  }
  host::SetPhong(object, true, true, LEAF_SMOOTHING_ANGLE);
  object->SetName(name);
  return object;
}

}  // namespace app
