// A material as the preview samples it: its textures decoded once per picture, read with
// repeat wrapping and bilinear filtering, colours taken from sRGB to linear.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/materials/image.h"
#include "app/materials/material.h"
#include "app/preview/math.h"

namespace app::preview {

// Linear RGBA.
struct Rgba {
  float r = 1, g = 1, b = 1, a = 1;
};

// A decoded texture: four channels, rows top to bottom (texture v 0 at the top, as in glTF).
struct TextureMap {
  Image image;
};

// The bilinear sample of `map` at (u, v), repeating outside [0, 1). With `srgb` the colour
// channels are taken to linear first (a base colour); without, they are read as data (normals,
// occlusion). Alpha is always linear.
Rgba Sample(const TextureMap& map, float u, float v, bool srgb);

// Textures decoded for one picture, once each however many materials share them.
struct TextureMaps {
  std::map<const Texture*, std::unique_ptr<TextureMap>> decoded;
};

// What shading reads of a material; `given` false keeps the preview's own look.
struct SurfaceLook {
  bool given = false;
  Rgba factor;
  const TextureMap* baseColor = nullptr;
  const TextureMap* normal = nullptr;
  const TextureMap* occlusion = nullptr;
  float normalScale = 1;
  float occlusionStrength = 1;
  bool mask = false;  // alpha tested against `cutoff`
  float cutoff = 0.5f;
  float uScale = 1, vScale = 1;

  // The base colour at a hit's texture coordinates (before uvScale): factor × texture.
  Rgba BaseColor(float u, float v) const;
  // Whether a hit at (u, v) is cut away by the alpha test.
  bool CutAway(float u, float v) const;
};

// The look of `material`, its textures decoded into `maps`. False with the reason when a
// texture cannot be decoded; `what` names the material in it ("the bark material").
bool LookOf(const Material& material, const std::string& what, TextureMaps* maps, SurfaceLook* look,
            std::string* error);

}  // namespace app::preview
