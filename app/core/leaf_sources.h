// Leaf sources for a build: the built-in leaf, or a mesh read from an OBJ or glTF file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/leaf_text_checks.h"
#include "app/materials/looks.h"
#include "host/polygon.h"

namespace app {

// The source name that asks for the built-in leaf.
constexpr std::string_view BUILTIN_LEAF = "builtin";

// The most bytes of a leaf file, and of all the buffers a glTF leaf refers to: tinygltf
// takes sizes in 32 bits, and a leaf needs far less.
constexpr uint64_t LEAF_FILE_LIMIT = 4294967295;

// The most points, and the most polygons, of a leaf mesh. glTF primitives may share one
// accessor, so without a limit a file of a few megabytes could ask for billions of points.
constexpr size_t LEAF_MESH_LIMIT = size_t{1} << 24;

// Where the buffers of a glTF leaf may come from.
enum class LeafBuffers {
  Beside,  // inside the file, or regular files in its folder or below it
  Inside,  // inside the file only (a .glb's binary chunk, data: URIs): for files sent to us
};

// A new polygon object the caller owns (to free with host::FreeObject or to insert under a
// parent): the built-in leaf for BUILTIN_LEAF, otherwise the mesh of the file at that path,
// read by its extension (.obj, .gltf, .glb). A file's mesh comes into the host's space (its
// (x, y, z) is the host's (x, y, -z), winding reversed to keep its fronts), with its UVs in
// a UVW tag and a phong tag; triangles keep c == d, quadrangles stay, larger faces become
// fans. Of a glTF file it takes the triangles of the first mesh, in that mesh's own space.
// Null with the reason in `error` (without the name, which the caller adds) when the file
// cannot be read or holds nothing usable: anything but a regular file is refused before it
// is opened (a FIFO or a device could block forever), as are glTF JSON nested more than
// LEAF_JSON_DEPTH_LIMIT deep, accessors reaching outside their buffer views, OBJ faces of
// more than LEAF_OBJ_CORNER_LIMIT corners, points or UVs that are not finite, and meshes
// over LEAF_MESH_LIMIT. A reason quotes at most a short prefix of any value in the file.
// Reading never writes anything. `shape` chooses the built-in leaf.
host::PolygonObject* LoadLeafSource(const std::string& source, std::string* error,
                                    LeafBuffers buffers = LeafBuffers::Beside,
                                    LeafShape shape = LeafShape::Broadleaf);

// The built-in leaf: a blade 8 units long lying along +y from its stem at the origin, 3.2
// wide across x, slightly cupped, its front facing -z; 20 polygons (36 triangles) with UVs
// (u across from 0 to 1, v from 1 at the stem to 0 at the tip) and a phong tag. Null when
// the host cannot allocate it. As Needles, a card of the same length and full width 3.2 with
// the same cupping and droop, 20 quadrangles, its UVs the same map of its plane (0 to 1
// across, 1 at the stem to 0 at the tip), for a texture of needle sprigs.
host::PolygonObject* BuiltinLeaf(LeafShape shape = LeafShape::Broadleaf);

}  // namespace app
