// Leaf meshes uploaded to the editor server.
#include "app/editor/uploads.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "app/core/leaf_sources.h"
#include "host/files.h"
#include "host/json_input.h"
#include "host/operations.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string LowerExtension(std::string_view name) {
  std::string extension = fs::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

uint32_t LittleEndianU32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The JSON text of a glTF file: all of it, or a .glb's first chunk (the loader tells them apart
// by the magic, not the extension); false when a .glb's chunk overruns the file.
bool GltfText(std::string_view bytes, std::string_view* text) {
  *text = bytes;
  if (!bytes.starts_with("glTF")) return true;
  constexpr size_t CHUNK = 20;  // header (12) and the first chunk's length and type (8)
  if (bytes.size() < CHUNK || LittleEndianU32(bytes, 12) > bytes.size() - CHUNK) return false;
  *text = bytes.substr(CHUNK, LittleEndianU32(bytes, 12));
  return true;
}

// Why a glTF file named `name` cannot be read here without reading other files, or empty. The
// loader follows a buffer's URI to any path, so only embedded (data:) buffers are let through.
std::string GltfProblem(const std::string& name, std::string_view bytes) {
  std::string_view text;
  if (!GltfText(bytes, &text)) return name + ": not a glTF file: its JSON chunk overruns the file";
  nlohmann::json document;
  std::string error;
  if (host::ParseJsonInput(text, name, &document, &error) != host::JsonFailure::None) {
    return error;
  }
  if (!document.is_object()) return name + ": not a glTF file: its JSON is no object";
  const auto buffers = document.find("buffers");
  if (buffers == document.end() || !buffers->is_array()) return {};
  for (const nlohmann::json& buffer : *buffers) {
    if (!buffer.is_object() || !buffer.contains("uri")) continue;
    const nlohmann::json& uri = buffer["uri"];
    if (!uri.is_string() || !uri.get<std::string>().starts_with("data:")) {
      return name + ": refers to the file " + host::QuoteJson(uri) +
             "; upload a .glb, or a .gltf with its buffers embedded";
    }
  }
  return {};
}

}  // namespace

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
  if (extension != ".obj") {
    if (std::string problem = GltfProblem(shown, bytes); !problem.empty()) {
      *error = std::move(problem);
      return nullptr;
    }
  }
  auto upload = std::make_shared<LeafUpload>();
  upload->name = shown;
  upload->file = folder_.NewFile("upload", extension);
  std::string why;
  if (!host::WriteFileAtomically(upload->file, bytes, &why)) {
    *error = shown + ": the server cannot store it: " + why;
    return nullptr;
  }
  host::PolygonObject* mesh = LoadLeafSource(upload->file.string(), &why);
  if (!mesh) {
    *error = shown + ": " + why;
    return nullptr;
  }
  upload->polygons = mesh->PolygonCount();
  host::FreeObject(mesh);

  std::lock_guard lock(lock_);
  upload->id = "upload-" + std::to_string(++count_);
  uploads_.push_back(upload);
  if (uploads_.size() > kept_) uploads_.pop_front();
  return upload;
}

std::shared_ptr<const LeafUpload> LeafUploads::Find(std::string_view id) const {
  std::lock_guard lock(lock_);
  for (const auto& upload : uploads_) {
    if (upload->id == id) return upload;
  }
  return nullptr;
}

}  // namespace app
