// Materials as the exporters write them and the preview renders them: glTF's metallic-roughness
// model, with textures carried as the encoded image files that go into or beside the output.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/files.h"

namespace app {

// An encoded file's bytes, read-only once made: held in memory, or the start of a file mapped
// read-only (a cached texture goes out from the page cache, never copied into fresh pages).
class EncodedBytes {
 public:
  EncodedBytes() = default;
  EncodedBytes(std::string bytes) : owned_(std::move(bytes)) {}
  // The first `size` bytes of `file`, which stays mapped while any copy of these lives.
  EncodedBytes(std::shared_ptr<const host::MappedFile> file, size_t size)
      : mapped_(std::move(file)), size_(size) {}

  std::string_view view() const {
    return mapped_ ? std::string_view(mapped_->bytes().data(), size_) : std::string_view(owned_);
  }
  operator std::string_view() const { return view(); }
  const char* data() const { return view().data(); }
  size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  friend bool operator==(const EncodedBytes& a, const EncodedBytes& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const EncodedBytes& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const EncodedBytes& a, const std::string& b) { return a.view() == b; }

 private:
  std::string owned_;
  std::shared_ptr<const host::MappedFile> mapped_;
  size_t size_ = 0;
};

// An image a material uses, encoded as the file that will carry it.
struct Texture {
  std::string name;      // a file-name stem, unique among one tree's textures: "bark_color"
  std::string mimeType;  // "image/png" or "image/jpeg"
  EncodedBytes bytes;    // the encoded file
};

enum class AlphaMode { Opaque, Mask, Blend };

struct Material {
  std::string name;  // "bark", "leaf", or a leaf file's own; empty: no material given
  std::array<float, 4> baseColorFactor{1, 1, 1, 1};  // linear RGBA
  float metallic = 0.0f;
  float roughness = 1.0f;
  // Null where the material has none. Shared: one generated texture serves every tree.
  // glTF's slots; the generated bark packs occlusion, roughness and metalness in one texture
  // that fills both of the last two.
  std::shared_ptr<const Texture> baseColor;          // sRGB colour, alpha in A
  std::shared_ptr<const Texture> normal;             // tangent space, glTF's convention
  std::shared_ptr<const Texture> metallicRoughness;  // G roughness, B metalness
  std::shared_ptr<const Texture> occlusion;          // R occlusion
  float normalScale = 1.0f;
  float occlusionStrength = 1.0f;
  AlphaMode alphaMode = AlphaMode::Opaque;
  float alphaCutoff = 0.5f;
  bool doubleSided = false;
  // Texture coordinates are multiplied by this before sampling (u, v): the bark repeats along
  // a level this many times so that its grain keeps its proportions on the trunk.
  std::array<float, 2> uvScale{1, 1};

  bool Given() const { return !name.empty(); }
};

}  // namespace app
