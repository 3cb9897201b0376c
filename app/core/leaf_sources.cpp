// Leaf sources: the built-in leaf, or a file read by its extension.
#include "app/core/leaf_sources.h"

#include <filesystem>

#include "app/core/leaf_readers.h"

namespace app {

host::PolygonObject* LoadLeafSource(const std::string& source, std::string* error,
                                    const LeafReading& reading, Material* material) {
  Material none;
  if (!material) material = &none;
  *material = {};
  if (source == BUILTIN_LEAF) {
    host::PolygonObject* leaf = BuiltinLeaf(reading.builtinShape);
    if (!leaf) *error = "the host cannot allocate the built-in leaf";
    return leaf;
  }
  const std::filesystem::path path(source);
  if (host::HasExtension(path, ".obj")) return ReadObjLeaf(path, reading, material, error);
  if (host::HasExtension(path, ".gltf") || host::HasExtension(path, ".glb")) {
    return ReadGltfLeaf(path, reading.buffers, material, error);
  }
  *error = "unknown leaf mesh format \"" + path.extension().string() +
           "\"; use builtin, .obj, .gltf or .glb";
  return nullptr;
}

}  // namespace app
