// Leaf sources: the built-in leaf, or a file read by its extension.
#include "app/core/leaf_sources.h"

#include <filesystem>

#include "app/core/leaf_readers.h"

namespace app {

host::PolygonObject* LoadLeafSource(const std::string& source, std::string* error,
                                    LeafBuffers buffers, LeafShape shape) {
  // The match is exact and comes first: "Builtin" would be taken as a path and, having no
  // extension, end in the unknown-format reason.
  if (source == BUILTIN_LEAF) {
    host::PolygonObject* leaf = BuiltinLeaf(shape);
    // BuiltinLeaf takes no error string, so its failure gets a reason here; the file readers are
    // handed `error` to fill themselves.
    if (!leaf) *error = "the host cannot allocate the built-in leaf";
    return leaf;
  }
  const std::filesystem::path path(source);
  if (host::HasExtension(path, ".obj")) return ReadObjLeaf(path, error);
  if (host::HasExtension(path, ".gltf") || host::HasExtension(path, ".glb")) {
    return ReadGltfLeaf(path, buffers, error);
  }
  *error = "unknown leaf mesh format \"" + path.extension().string() +
           "\"; use builtin, .obj, .gltf or .glb";
  return nullptr;
}

}  // namespace app
