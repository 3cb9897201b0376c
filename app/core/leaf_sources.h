// Leaf sources for a build: the built-in leaf, or a mesh read from an OBJ or glTF file.
#pragma once

#include <string>
#include <string_view>

#include "host/polygon.h"

namespace app {

// The source name that asks for the built-in leaf.
constexpr std::string_view BUILTIN_LEAF = "builtin";

// A new polygon object the caller owns (to free with host::FreeObject or to insert under a
// parent): the built-in leaf for BUILTIN_LEAF, otherwise the mesh of the file at that path,
// read by its extension (.obj, .gltf, .glb). A file's mesh comes into the host's space (its
// (x, y, z) is the host's (x, y, -z), winding reversed to keep its fronts), with its UVs in
// a UVW tag and a phong tag; triangles keep c == d, quadrangles stay, larger faces become
// fans. Of a glTF file it takes the triangles of the first mesh, in that mesh's own space.
// Null with the reason in `error` (without the name, which the caller adds) when the file
// cannot be read or holds nothing usable. Reading never writes anything.
host::PolygonObject* LoadLeafSource(const std::string& source, std::string* error);

// The built-in leaf: a blade 8 units long lying along +y from its stem at the origin, 3.2
// wide across x, slightly cupped, its front facing -z; 20 polygons (36 triangles) with UVs
// (u across from 0 to 1, v from 1 at the stem to 0 at the tip) and a phong tag. Null when
// the host cannot allocate it.
host::PolygonObject* BuiltinLeaf();

}  // namespace app
