// A glTF leaf's own material: factors and the textures it uses, as their image files' bytes.
#include "app/core/gltf_leaf_material.h"

#include <cmath>

#include "app/core/leaf_readers.h"
#include "app/core/leaf_reasons.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <tiny_gltf.h>
#pragma GCC diagnostic pop

namespace app {
namespace {

namespace fs = std::filesystem;

// The encoded bytes of image `index`, wherever the file keeps them; false with the reason.
bool ImageBytes(const tinygltf::Model& model, int index, const GltfImages& images,
                const fs::path& path, std::string* bytes, std::string* error) {
  // Every reason written below starts with the image's index, so a message about image 2 reads
  // "image 2 has neither a buffer view nor a uri".
  const std::string named = "image " + std::to_string(index);
  const tinygltf::Image& image = model.images[index];
  // The map is keyed by image index, not texture index, and is asked first: an image found there
  // never reaches the buffer view or file branches.
  if (const auto kept = images.find(index); kept != images.end()) {
    *bytes = kept->second;
    return true;
  }
  if (image.bufferView >= 0) {
    // tinygltf hands a view's bytes on without checking them against the buffer.
    const tinygltf::BufferView& view = model.bufferViews[image.bufferView];
    const std::vector<unsigned char>& buffer = model.buffers[view.buffer].data;
    size_t end;
    // The sum is tested for overflow before it is compared, because a huge offset plus a length
    // could wrap to a small end and pass. In a buffer of 100 bytes, offset 90 with length 10 ends
    // at 100 and is accepted; length 20 ends at 110 and is refused.
    if (__builtin_add_overflow(view.byteOffset, view.byteLength, &end) || end > buffer.size()) {
      *error = named + "'s buffer view " + std::to_string(image.bufferView) +
               " runs past the end of buffer " + std::to_string(view.buffer);
      return false;
    }
    bytes->assign(reinterpret_cast<const char*>(buffer.data()) + view.byteOffset, view.byteLength);
    return true;
  }
  if (image.uri.empty()) {
    *error = named + " has neither a buffer view nor a uri";
    return false;
  }
  // The decoded name is what is opened and what the error quotes, so a file with a space in its
  // name is looked for with the space, not with %20.
  const std::string file = GltfUriFile(image.uri);
  std::error_code ec;
  std::string why;
  if (!ReadLeafFile(fs::absolute(path, ec).parent_path() / file, bytes, &why)) {
    *error = "its image file " + Quoted(file) + ": " + why;
    return false;
  }
  return true;
}

// The texture of texture `index` (-1: none) in the slot `slot` ("color"); `made` keeps one
// texture per image, shared by every slot using it.
bool TextureOf(const tinygltf::Model& model, int index, const char* slot, const GltfImages& images,
               const fs::path& path, std::map<int, std::shared_ptr<const Texture>>& made,
               std::shared_ptr<const Texture>* out, std::string* error) {
  // A slot without a texture is a success: `out` is left as it was and no error is written.
  if (index < 0) return true;
  if (static_cast<size_t>(index) >= model.textures.size()) {
    *error = "its material refers to texture " + std::to_string(index) +
             ", which the file does not have";
    return false;
  }
  const int source = model.textures[index].source;
  if (source < 0 || static_cast<size_t>(source) >= model.images.size()) {
    *error = "texture " + std::to_string(index) + " has no image";
    return false;
  }
  // The key is the image, so two textures that differ in index but share a source get the same
  // Texture. It keeps the name of the slot that asked first: an image used for both roughness and
  // occlusion is named "leaf_roughness".
  if (const auto found = made.find(source); found != made.end()) {
    *out = found->second;
    return true;
  }
  std::string bytes;
  if (!ImageBytes(model, source, images, path, &bytes, error)) return false;
  *out = LeafTexture(std::move(bytes), path.stem().string() + "_" + slot,
                     "image " + std::to_string(source), error);
  // A failed texture is stored as null too, but the caller stops at the first failure, so that
  // entry is never handed out.
  made[source] = *out;
  return *out != nullptr;
}

float Clamped(double value, float low, float high) {
  return std::isfinite(value) ? std::fmin(std::fmax(static_cast<float>(value), low), high) : low;
}

}  // namespace

bool GltfLeafMaterial(const tinygltf::Model& model, int index, const GltfImages& images,
                      const fs::path& path, Material* out, std::string* error) {
  // `index` must already lie within the model's materials; it is used directly, unlike the texture
  // and image indices that TextureOf checks.
  const tinygltf::Material& m = model.materials[index];
  const tinygltf::PbrMetallicRoughness& pbr = m.pbrMetallicRoughness;
  Material material;
  material.name = m.name.empty() ? path.stem().string() : m.name;
  // Stops at four channels or at the end of a shorter list, whose missing channels keep the
  // defaults of Material.
  for (size_t k = 0; k < 4 && k < pbr.baseColorFactor.size(); ++k) {
    material.baseColorFactor[k] = Clamped(pbr.baseColorFactor[k], 0, 1);
  }
  material.metallic = Clamped(pbr.metallicFactor, 0, 1);
  material.roughness = Clamped(pbr.roughnessFactor, 0, 1);
  // The normal scale may be negative or above 1, so its range is far wider than that of the other
  // factors.
  material.normalScale = Clamped(m.normalTexture.scale, -1e6f, 1e6f);
  material.occlusionStrength = Clamped(m.occlusionTexture.strength, 0, 1);
  // Any other string, an unknown mode included, counts as opaque.
  material.alphaMode = m.alphaMode == "MASK"    ? AlphaMode::Mask
                       : m.alphaMode == "BLEND" ? AlphaMode::Blend
                                                : AlphaMode::Opaque;
  material.alphaCutoff = Clamped(m.alphaCutoff, 0, 1);
  material.doubleSided = m.doubleSided;
  // Lives for this call only, so images are shared between the slots of one material, not between
  // materials.
  std::map<int, std::shared_ptr<const Texture>> made;
  // The slots are tried in this order, which decides the name of a shared image. The first failure
  // skips the rest, so `error` keeps that slot's reason, and `out` is assigned only after all four
  // succeed.
  if (!TextureOf(model, pbr.baseColorTexture.index, "color", images, path, made,
                 &material.baseColor, error) ||
      !TextureOf(model, m.normalTexture.index, "normal", images, path, made, &material.normal,
                 error) ||
      !TextureOf(model, pbr.metallicRoughnessTexture.index, "roughness", images, path, made,
                 &material.metallicRoughness, error) ||
      !TextureOf(model, m.occlusionTexture.index, "occlusion", images, path, made,
                 &material.occlusion, error)) {
    return false;
  }
  *out = std::move(material);
  return true;
}

}  // namespace app
