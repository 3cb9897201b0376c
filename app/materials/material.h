// Materials as the exporters write them and the preview renders them: glTF's metallic-roughness
// model, with textures carried as the encoded image files that go into or beside the output.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace app {

// An image a material uses, encoded as the file that will carry it.
struct Texture {
  std::string name;      // a file-name stem, unique among one tree's textures: "bark_color"
  std::string mimeType;  // "image/png" or "image/jpeg"
  std::string bytes;     // the encoded file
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
