// Leaf meshes uploaded to the editor server.
#include "app/editor/uploads.h"

#include <algorithm>
#include <cctype>

#include "app/core/leaf_sources.h"
#include "host/files.h"
#include "host/json_input.h"
#include "host/operations.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// "Leaf.OBJ" gives ".obj". The lambda takes an unsigned char because tolower is undefined for
// negative values other than EOF.
std::string LowerExtension(std::string_view name) {
  std::string extension = fs::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

// The overload with an error code does not throw on a failed removal, and a file that was never
// written is no error.
LeafUpload::~LeafUpload() {
  std::error_code ignored;
  fs::remove(file, ignored);
}

std::shared_ptr<const LeafUpload> LeafUploads::Add(std::string_view name, std::string_view bytes,
                                                   std::string* error) {
  const std::string shown = fs::path(name).filename().string();
  const std::string extension = LowerExtension(shown);
  if (extension != ".obj" && extension != ".gltf" && extension != ".glb") {
    *error = (shown.empty() ? "the upload" : shown) +
             ": a leaf mesh is an OBJ (.obj) or glTF (.gltf, .glb) file";
    return nullptr;
  }
  // From here on, a failed return drops the only holder, so the destructor removes what was
  // written.
  auto upload = std::make_shared<LeafUpload>();
  upload->name = shown;
  upload->file = folder_.NewFile("upload", extension);
  std::string why;
  if (!host::WriteFileAtomically(upload->file, bytes, &why)) {
    *error = shown + ": the server cannot store it: " + why;
    return nullptr;
  }
  // The server reads no file it was not sent: a glTF upload's buffers are inside it.
  host::PolygonObject* mesh = LoadLeafSource(upload->file.string(), &why, {LeafBuffers::Inside});
  if (!mesh) {
    *error = shown + ": " + why;
    return nullptr;
  }
  upload->polygons = mesh->PolygonCount();
  host::FreeObject(mesh);

  // Locked only now, so writing and parsing a mesh does not hold up Find or another Add.
  std::lock_guard lock(lock_);
  // Counts accepted uploads only; the number in the file's name comes from the folder and may
  // differ.
  upload->id = "upload-" + std::to_string(++count_);
  uploads_.push_back(upload);
  // With 16 kept, the 17th accepted upload drops upload-1.
  if (uploads_.size() > kept_) uploads_.pop_front();
  return upload;
}

// The returned pointer keeps the file in place even if a later Add drops the upload.
std::shared_ptr<const LeafUpload> LeafUploads::Find(std::string_view id) const {
  std::lock_guard lock(lock_);
  for (const auto& upload : uploads_) {
    if (upload->id == id) return upload;
  }
  return nullptr;
}

}  // namespace app
