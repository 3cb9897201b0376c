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
  host::BaseTag* tag =
      object ? host::AttachVariableTag(object, host::TAG_UVW, polygonCount) : nullptr;
  if (!tag) {
    host::FreeObject(object);
    *error = "the host cannot allocate its mesh";
    return nullptr;
  }
  std::copy(leaf.points.begin(), leaf.points.end(), object->Points());
  std::copy(leaf.polygons.begin(), leaf.polygons.end(), object->Polygons());
  const host::UVWHandle uvw = host::UVWWriteHandle(tag);
  for (int32_t i = 0; i < polygonCount; ++i) host::SetUVW(uvw, i, leaf.uvs[i]);
  host::SetPhong(object, true, true, LEAF_SMOOTHING_ANGLE);
  object->SetName(name);
  return object;
}

}  // namespace app
