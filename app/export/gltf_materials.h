// A glTF file's materials with the textures, samplers and images they use.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "app/export/export_materials.h"
#include "app/export/texture_files.h"

namespace app {

constexpr const char* TEXTURE_TRANSFORM = "KHR_texture_transform";

// The members of a glTF file that describe its materials; arrays left empty when there is
// nothing to put in them, so that every object written is used.
struct GltfMaterialArrays {
  nlohmann::ordered_json materials = nlohmann::ordered_json::array();
  nlohmann::ordered_json textures = nlohmann::ordered_json::array();
  nlohmann::ordered_json samplers = nlohmann::ordered_json::array();
  std::vector<bool> textured;     // per material: whether it reads a texture (needs TEXCOORD_0)
  bool textureTransform = false;  // whether a texture reference uses KHR_texture_transform
};

// The glTF form of `materials`, in their order. Each texture's image is added to `images`; a
// texture is one (image, sampler) pair, the sampler the bark's (repeating, mipmapped) or the
// leaves' (clamped at the edges). A uvScale other than (1, 1) goes into KHR_texture_transform
// on each of the material's texture references.
GltfMaterialArrays GltfMaterials(const ExportMaterials& materials, TextureImages& images);

// The "images" array: image i in the binary buffer's view `bufferViews[i]` when bufferViews is
// not empty, else by the relative URI of its file beside the output.
nlohmann::ordered_json GltfImages(const TextureImages& images, const std::vector<int>& bufferViews);

}  // namespace app
