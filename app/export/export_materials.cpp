// The materials the exporters write, with the flat fallbacks and their sharing.
#include "app/export/export_materials.h"

#include <algorithm>
#include <string>

#include "app/export/export_mesh.h"

namespace app {

Material FlatMaterial(Surface surface) {
  Material flat;
  // The colour constants give only red, green and blue; the alpha is set to 1 here.
  const float* color = surface == Surface::Bark ? BARK_COLOR : LEAF_COLOR;
  flat.name = surface == Surface::Bark ? "bark" : "leaf";
  flat.baseColorFactor = {color[0], color[1], color[2], 1.0f};
  flat.roughness = surface == Surface::Bark ? 0.9f : 0.7f;
  // A leaf is a single blade, seen from both sides.
  flat.doubleSided = surface == Surface::Leaf;
  return flat;
}

Material WithoutTextures(const Material& material) {
  Material flat = material;
  flat.baseColor = flat.normal = flat.metallicRoughness = flat.occlusion = nullptr;
  // Only a cut-out changes its mode; any other mode stays as given.
  if (flat.alphaMode == AlphaMode::Mask) flat.alphaMode = AlphaMode::Opaque;
  return flat;
}

bool SameMaterial(const Material& a, const Material& b) {
  // Numbers are compared exactly and textures by identity, not by their pixels. A field added to
  // Material must be added here too, or Use would merge materials that differ in it.
  return a.name == b.name && a.baseColorFactor == b.baseColorFactor && a.metallic == b.metallic &&
         a.roughness == b.roughness && a.baseColor == b.baseColor && a.normal == b.normal &&
         a.metallicRoughness == b.metallicRoughness && a.occlusion == b.occlusion &&
         a.normalScale == b.normalScale && a.occlusionStrength == b.occlusionStrength &&
         a.alphaMode == b.alphaMode && a.alphaCutoff == b.alphaCutoff &&
         a.doubleSided == b.doubleSided && a.uvScale == b.uvScale;
}

bool HasTextures(const Material& material) {
  return material.baseColor || material.normal || material.metallicRoughness || material.occlusion;
}

int ExportMaterials::Use(const Material& given, Surface surface) {
  Material material = given.Given() ? given : FlatMaterial(surface);
  // The textures go before the comparison, so materials of one name that differ only in them share
  // an entry when textures are left out.
  if (!textures_) material = WithoutTextures(material);
  const auto named = [&](const std::string& name) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return e.material.name == name; });
  };
  // A name already taken by another material gets a number: "leaf_2".
  const std::string base = material.name;
  // Each round tests the candidate name. If "leaf" belongs to another material, "leaf_2" is tried:
  // when it is free the material is added under it, and when an earlier call added this same
  // material there, its index is returned. Numbers go on the original name, so "leaf_3" follows.
  for (int n = 2;; ++n) {
    const auto found = named(material.name);
    if (found == entries_.end()) break;
    // The surface counts as well, because it decides the sampling: one record used on bark and on
    // leaves gets two entries.
    if (found->surface == surface && SameMaterial(found->material, material)) {
      return static_cast<int>(found - entries_.begin());
    }
    material.name = base + "_" + std::to_string(n);
  }
  // Entries are only ever appended, so an index handed out earlier stays valid.
  entries_.push_back({std::move(material), surface});
  return static_cast<int>(entries_.size() - 1);
}

}  // namespace app
