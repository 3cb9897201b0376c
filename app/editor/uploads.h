// Leaf meshes uploaded to the editor server: each kept as a file in the server's private folder
// under an id ("upload-3") the page names in its presets, never a path on the server.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/editor/private_folder.h"

namespace app {

// One stored upload; its file is removed when the last holder lets it go, so a build that
// holds it can still read it after the store dropped it.
struct LeafUpload {
  std::string id;    // "upload-<n>"
  std::string name;  // the user's file name, without folders, for presets and messages
  std::filesystem::path file;
  int32_t polygons = 0;
  ~LeafUpload();
};

class LeafUploads {
 public:
  // Keeps at most `kept` uploads (at least one), in `folder`, which must outlive the store.
  LeafUploads(PrivateFolder& folder, size_t kept) : folder_(folder), kept_(kept ? kept : 1) {}

  // Stores the bytes of a mesh file the user named `name` (only its extension counts: .obj,
  // .gltf or .glb) and reads it once as a leaf source to check it; the oldest upload goes when
  // more than `kept` are stored. Null with the reason, starting with the name, when the name
  // has no mesh extension, the file is not a usable leaf, or a glTF file refers to a buffer in
  // another file (the server reads no file the user did not upload).
  std::shared_ptr<const LeafUpload> Add(std::string_view name, std::string_view bytes,
                                        std::string* error);
  // The upload of that id, or null when there is none (never made, or dropped).
  std::shared_ptr<const LeafUpload> Find(std::string_view id) const;

 private:
  PrivateFolder& folder_;
  size_t kept_;
  mutable std::mutex lock_;
  std::deque<std::shared_ptr<const LeafUpload>> uploads_;  // oldest first
  uint64_t count_ = 0;
};

}  // namespace app
