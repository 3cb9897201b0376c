// A leaf mesh gathered in the host's space, and the polygon object made of it: what every leaf
// reader and the built-in leaves build on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/leaf_sources.h"
#include "host/polygon.h"

namespace app {

// The usual smoothing of a new object, for leaves, whose files' own normals are not kept.
constexpr double LEAF_SMOOTHING_ANGLE = 80.0 * std::numbers::pi / 180.0;

// A leaf mesh gathered in the host's space before it becomes a polygon object.
struct LeafMesh {
  std::vector<host::Vector> points;
  std::vector<host::Polygon> polygons;
  std::vector<host::UVWStruct> uvs;

  // Adds a face of n >= 3 corners given counter-clockwise in a right-handed file; UVs are
  // already the host's. Reversing the order keeps the front once the space is mirrored.
  void AddFace(const int32_t* corner, const host::Vector* uv, int n) {
    if (n == 4) {
      polygons.push_back({corner[0], corner[3], corner[2], corner[1]});
      uvs.push_back({uv[0], uv[3], uv[2], uv[1]});
      return;
    }
    for (int i = 1; i + 1 < n; ++i) {
      polygons.push_back({corner[0], corner[i + 1], corner[i], corner[i]});
      uvs.push_back({uv[0], uv[i + 1], uv[i], uv[i]});
    }
  }

  // Whether the mesh stays within LEAF_MESH_LIMIT with this many more points and polygons.
  bool Holds(size_t morePoints, size_t morePolygons) const {
    return morePoints <= LEAF_MESH_LIMIT - points.size() &&
           morePolygons <= LEAF_MESH_LIMIT - polygons.size();
  }
};

// Why a mesh cannot grow past LEAF_MESH_LIMIT, as a reason.
std::string LeafMeshTooBig();

// The leaf as a new polygon object named `name`, with its UVs in a UVW tag (zeros when it has
// none) and the usual phong tag; null with the reason when the mesh is too big, not finite, has
// a corner outside its points or UVs of another count, or the host cannot allocate it.
host::PolygonObject* MakeLeaf(const LeafMesh& leaf, const std::string& name, std::string* error);

}  // namespace app
