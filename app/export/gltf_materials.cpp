// A glTF file's materials, textures, samplers and images.
#include "app/export/gltf_materials.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

#include "app/core/gltf_enums.h"

namespace app {
namespace {

using Json = nlohmann::ordered_json;

// A single-precision factor as the shortest decimal that reads back as it: 0.3f is written
// 0.3, not 0.30000001192092896.
double Decimal(float value) {
  // The range handed to to_chars stops one byte short of the array, so the terminator that strtod
  // needs has room even after the longest result.
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits - 1, value).ptr;
  *end = '\0';
  // Parsing the short text gives the double nearest to that decimal, which the JSON writer prints
  // with the same few digits. Widening the float directly would carry its binary rounding error
  // into the file.
  return std::strtod(digits, nullptr);
}

Json Decimals(const float* values, size_t count) {
  Json array = Json::array();
  for (size_t i = 0; i < count; ++i) array.push_back(Decimal(values[i]));
  return array;
}

// Builds the textures and samplers as materials refer to them.
class TextureTable {
 public:
  TextureTable(TextureImages& images, GltfMaterialArrays& out) : images_(images), out_(out) {}

  // The texture reference {"index": ...} of `texture` sampled as `surface` asks, with the
  // material's uvScale.
  Json Reference(const Texture& texture, Surface surface, const std::array<float, 2>& uvScale) {
    // Becomes the texture's "source", so it has to be the image's position in the array that
    // GltfImages later writes from the same TextureImages.
    const int image = images_.Add(texture);
    const int sampler = Sampler(surface);
    int index = -1;
    // One image read by both the bark and a leaf makes two textures, (0, 0) and (0, 1); a second
    // bark reference to image 0 finds the first pair and reuses its index.
    for (size_t i = 0; i < pairs_.size(); ++i) {
      if (pairs_[i] == std::pair{image, sampler}) index = static_cast<int>(i);
    }
    if (index < 0) {
      // The pair and the JSON texture are appended together, so a position in pairs_ is also the
      // index in out_.textures.
      pairs_.emplace_back(image, sampler);
      out_.textures.push_back({{"sampler", sampler}, {"source", image}});
      index = static_cast<int>(pairs_.size() - 1);
    }
    Json reference = {{"index", index}};
    // The scale sits on the reference and not on the texture, so materials with different uvScale
    // values still share one texture entry. (1, 1) is the extension's default and is left out.
    if (uvScale != std::array<float, 2>{1, 1}) {
      reference["extensions"] = {{TEXTURE_TRANSFORM, {{"scale", Decimals(uvScale.data(), 2)}}}};
      out_.textureTransform = true;
    }
    return reference;
  }

 private:
  int Sampler(Surface surface) {
    // Bound by reference so that the assignment in the return below stores the new index in bark_
    // or leaf_. Numbers follow first use: if a leaf texture comes first, the leaf sampler is 0 and
    // the bark's 1.
    int& index = surface == Surface::Bark ? bark_ : leaf_;
    if (index >= 0) return index;
    // The bark's u runs from 0 to 2 around a ring and its v along each level: it repeats.
    const int wrap = surface == Surface::Bark ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    out_.samplers.push_back({{"name", surface == Surface::Bark ? "bark" : "leaf"},
                             {"magFilter", GL_LINEAR},
                             {"minFilter", GL_LINEAR_MIPMAP_LINEAR},
                             {"wrapS", wrap},
                             {"wrapT", wrap}});
    return index = static_cast<int>(out_.samplers.size() - 1);
  }

  TextureImages& images_;
  GltfMaterialArrays& out_;
  std::vector<std::pair<int, int>> pairs_;  // (image, sampler) of each texture
  // Stays -1 until a texture of that surface is met, so a sampler nobody uses is not written.
  int bark_ = -1;
  int leaf_ = -1;
};

const char* AlphaModeName(AlphaMode mode) {
  return mode == AlphaMode::Mask ? "MASK" : mode == AlphaMode::Blend ? "BLEND" : "OPAQUE";
}

Json MaterialJson(const Material& m, Surface surface, TextureTable& table) {
  const auto reference = [&](const Texture& texture) {
    return table.Reference(texture, surface, m.uvScale);
  };
  Json pbr = {{"baseColorFactor", Decimals(m.baseColorFactor.data(), 4)}};
  if (m.baseColor) pbr["baseColorTexture"] = reference(*m.baseColor);
  pbr["metallicFactor"] = Decimal(m.metallic);
  pbr["roughnessFactor"] = Decimal(m.roughness);
  if (m.metallicRoughness) pbr["metallicRoughnessTexture"] = reference(*m.metallicRoughness);
  Json material = {{"name", m.name}, {"pbrMetallicRoughness", std::move(pbr)}};
  if (m.normal) {
    material["normalTexture"] = reference(*m.normal);
    // This is the strength of the normal map, a sibling of "index"; the uvScale lies apart, under
    // the reference's "extensions".
    material["normalTexture"]["scale"] = Decimal(m.normalScale);
  }
  if (m.occlusion) {
    material["occlusionTexture"] = reference(*m.occlusion);
    material["occlusionTexture"]["strength"] = Decimal(m.occlusionStrength);
  }
  if (m.alphaMode != AlphaMode::Opaque) material["alphaMode"] = AlphaModeName(m.alphaMode);
  // glTF gives the cutoff a meaning only in MASK mode.
  if (m.alphaMode == AlphaMode::Mask) material["alphaCutoff"] = Decimal(m.alphaCutoff);
  if (m.doubleSided) material["doubleSided"] = true;
  return material;
}

}  // namespace

// Materials and `textured` grow in step, so an entry's position indexes both. This call also fills
// `images`, so GltfImages has to come after it.
GltfMaterialArrays GltfMaterials(const ExportMaterials& materials, TextureImages& images) {
  GltfMaterialArrays out;
  TextureTable table(images, out);
  for (const ExportMaterials::Entry& entry : materials.Entries()) {
    out.materials.push_back(MaterialJson(entry.material, entry.surface, table));
    out.textured.push_back(HasTextures(entry.material));
  }
  return out;
}

Json GltfImages(const TextureImages& images, const std::vector<int>& bufferViews) {
  Json array = Json::array();
  for (size_t i = 0; i < images.Images().size(); ++i) {
    const TextureImage& image = images.Images()[i];
    Json entry = {{"name", image.texture->name}};
    if (bufferViews.empty()) {
      entry["uri"] = PercentEncoded(image.fileName);
    } else {
      // A non-empty bufferViews needs one view per image, in the same order. glTF requires the
      // mimeType next to a bufferView.
      entry["bufferView"] = bufferViews[i];
      entry["mimeType"] = image.texture->mimeType;
    }
    array.push_back(std::move(entry));
  }
  return array;
}

}  // namespace app
