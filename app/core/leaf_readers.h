// The leaf file readers behind LoadLeafSource, one file each.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/core/leaf_sources.h"
#include "host/files.h"

namespace app {

// Reads the whole regular file at `path`, at most LEAF_FILE_LIMIT bytes: a FIFO or a device
// is refused before it is opened, as it may never answer.
inline bool ReadLeafFile(const std::filesystem::path& path, std::string* bytes,
                         std::string* error) {
  return host::ReadFile(path, bytes, error, LEAF_FILE_LIMIT);
}

// Whether a file named in a leaf file (a buffer, an image, a .mtl), as given there, stays in
// the leaf's folder or below: relative, without "..".
bool StaysBeside(const std::string& file);

// A texture of a leaf's material from an image file's bytes, named `name`; null with the
// reason when the bytes are neither PNG nor JPEG, or DecodeImage refuses them. `what` names
// the image in the reason ("image 2", "map_Kd \"leaf.png\"").
std::shared_ptr<const Texture> LeafTexture(std::string bytes, const std::string& name,
                                           const std::string& what, std::string* error);

// The readers of LoadLeafSource, as it describes them; `material` is not null.
host::PolygonObject* ReadObjLeaf(const std::filesystem::path& path, const LeafReading& reading,
                                 Material* material, std::string* error);
host::PolygonObject* ReadGltfLeaf(const std::filesystem::path& path, LeafBuffers buffers,
                                  Material* material, std::string* error);

}  // namespace app
