// The leaf file readers behind LoadLeafSource, one file each.
#pragma once

#include <filesystem>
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

// The readers of LoadLeafSource, as it describes them.
host::PolygonObject* ReadObjLeaf(const std::filesystem::path& path, std::string* error);
host::PolygonObject* ReadGltfLeaf(const std::filesystem::path& path, LeafBuffers buffers,
                                  std::string* error);

}  // namespace app
