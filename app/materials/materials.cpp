// The bark and leaf materials, and the memo of their generated textures.
#include "app/materials/materials.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>

#include "app/materials/bark_texture.h"
#include "app/materials/color.h"
#include "app/materials/leaf_texture.h"
#include "app/materials/texture_cache.h"
#include "app/materials/texture_file.h"

namespace app {
namespace {

using SharedTexture = std::shared_ptr<const Texture>;

struct BarkTextures {
  SharedTexture color, normal, occlusion;
};

// The generated texture `name` of the look `key`, its PNG made by encoding `image()` unless the
// disk's cache has it.
template <typename MakeImage>
SharedTexture PngTexture(const std::string& key, std::string name, const MakeImage& image) {
  auto texture = std::make_shared<Texture>();
  texture->bytes = CachedTexture(name + "-" + key, [&image] {
    std::string bytes, why;
    [[maybe_unused]] const bool encoded = EncodePng(image(), &bytes, &why);
    assert(encoded && "a generated image always has its size");
    return bytes;
  });
  texture->name = std::move(name);
  texture->mimeType = "image/png";
  return texture;
}

// A look's key in a memo and in the cache's file names: its pattern or shape and the exact bits
// of its colour.
std::string KeyOf(int kind, const std::array<float, 3>& color) {
  std::string key = std::to_string(kind);
  for (float c : color) key += "-" + std::to_string(std::bit_cast<uint32_t>(c));
  return key;
}

// The most looks of one kind a memo keeps: the editor's clients may send any colour, and each
// look's textures take about a megabyte.
constexpr size_t MEMO_LIMIT = 64;

// The value made once for `key` by `make`, the same for every caller of the process. The lock
// is held while making, so that two builds asking at once wait for one generation. Past
// MEMO_LIMIT looks the memo starts over; materials made before keep their textures.
template <typename Value, typename Make>
Value Memo(const std::string& key, Make make) {
  static std::mutex lock;
  static std::map<std::string, Value> made;
  std::lock_guard held(lock);
  auto found = made.find(key);
  if (found == made.end() && made.size() >= MEMO_LIMIT) made.clear();
  if (found == made.end()) found = made.emplace(key, make()).first;
  return found->second;
}

BarkTextures GeneratedBark(const BarkLook& given) {
  BarkLook look;
  look.pattern = given.pattern;
  look.color = EightBitColor(given.color);
  const std::string key = KeyOf(static_cast<int>(look.pattern), look.color);
  return Memo<BarkTextures>(key, [&look, &key] {
    // Made only when the cache lacks one of them, then once for all three.
    std::optional<BarkImages> images;
    auto made = [&]() -> const BarkImages& {
      if (!images) images = MakeBarkImages(look);
      return *images;
    };
    return BarkTextures{PngTexture(key, "bark_color", [&] { return made().color; }),
                        PngTexture(key, "bark_normal", [&] { return made().normal; }),
                        PngTexture(key, "bark_orm", [&] { return made().occlusion; })};
  });
}

SharedTexture GeneratedLeaf(const LeafLook& given) {
  LeafLook look;
  look.shape = given.shape;
  look.color = EightBitColor(given.color);
  const std::string key = KeyOf(static_cast<int>(look.shape), look.color);
  return Memo<SharedTexture>(key, [&look, &key] {
    return PngTexture(key, "leaf_color", [&look] { return MakeLeafImage(look); });
  });
}

}  // namespace

int BarkRepeat(const BarkLook& look, const TrunkProportions& trunk) {
  if (look.repeat > 0) return std::min(look.repeat, BARK_REPEAT_LIMIT);
  const double tiles = trunk.levelLength / (std::numbers::pi * trunk.radius);
  if (!std::isfinite(tiles) || tiles < 1) return 1;
  return static_cast<int>(std::min<double>(std::round(tiles), BARK_REPEAT_LIMIT));
}

bool MakeBarkMaterial(const BarkLook& look, const TrunkProportions& trunk, Material* material,
                      std::string* error) {
  Material bark;
  bark.name = "bark";
  bark.uvScale = {1.0f, static_cast<float>(BarkRepeat(look, trunk))};
  if (!look.texture.empty()) {
    bark.baseColor = ReadTextureFile(look.texture, "bark_color", error);
    if (!bark.baseColor) return false;
    bark.roughness = 0.9f;
  } else {
    const BarkTextures textures = GeneratedBark(look);
    bark.baseColor = textures.color;
    bark.normal = textures.normal;
    bark.metallicRoughness = textures.occlusion;
    bark.occlusion = textures.occlusion;
  }
  *material = std::move(bark);
  return true;
}

bool MakeLeafMaterial(const LeafLook& look, Material* material, std::string* error) {
  Material leaf;
  leaf.name = "leaf";
  leaf.roughness = 0.6f;
  leaf.alphaMode = AlphaMode::Mask;
  leaf.alphaCutoff = 0.5f;
  leaf.doubleSided = true;
  if (!look.texture.empty()) {
    leaf.baseColor = ReadTextureFile(look.texture, "leaf_color", error);
    if (!leaf.baseColor) return false;
  } else {
    leaf.baseColor = GeneratedLeaf(look);
  }
  *material = std::move(leaf);
  return true;
}

Material FlatLeafMaterial(const LeafLook& look) {
  Material leaf;
  leaf.name = "leaf";
  const std::array<float, 3> color = EightBitColor(look.color);
  leaf.baseColorFactor = {SrgbToLinear(color[0]), SrgbToLinear(color[1]), SrgbToLinear(color[2]),
                          1.0f};
  leaf.roughness = 0.6f;
  leaf.doubleSided = true;
  return leaf;
}

}  // namespace app
