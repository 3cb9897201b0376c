// Hand-made materials for the exporter tests: every texture slot filled with a tiny PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/materials/image.h"
#include "app/materials/material.h"

namespace app::testing {

// A `side` × `side` PNG of `channels` channels, every byte `shade`.
inline std::shared_ptr<const Texture> TinyTexture(const std::string& name, uint8_t shade,
                                                  int channels = 3, int side = 2) {
  Image image{side, side, channels, std::vector<uint8_t>(size_t(side * side * channels), shade)};
  auto texture = std::make_shared<Texture>();
  texture->name = name;
  texture->mimeType = "image/png";
  std::string bytes, error;
  if (EncodePng(image, &bytes, &error)) texture->bytes = std::move(bytes);
  return texture;
}

// A bark as the generated one is: colour, normal map and one texture packing occlusion,
// roughness and metalness, repeated along the trunk.
inline Material TexturedBark() {
  Material bark;
  bark.name = "bark";
  bark.baseColorFactor = {0.9f, 0.8f, 0.7f, 1.0f};
  bark.baseColor = TinyTexture("bark_color", 120);
  bark.normal = TinyTexture("bark_normal", 128);
  bark.metallicRoughness = TinyTexture("bark_orm", 200);
  bark.occlusion = bark.metallicRoughness;
  bark.normalScale = 0.75f;
  bark.occlusionStrength = 0.5f;
  bark.uvScale = {1.0f, 3.5f};
  return bark;
}

// A leaf cut out of its colour texture's alpha, seen from both sides.
inline Material TexturedLeaf(const std::string& name = "leaf", uint8_t shade = 90) {
  Material leaf;
  leaf.name = name;
  leaf.baseColor = TinyTexture(name + "_color", shade, 4);
  leaf.alphaMode = AlphaMode::Mask;
  leaf.alphaCutoff = 0.4f;
  leaf.doubleSided = true;
  leaf.roughness = 0.6f;
  return leaf;
}

}  // namespace app::testing
