// The materials the exporters write: each mesh's own, or flat colours where it brings none or
// textures are left out; equal ones written once, each under a name of its own.
#pragma once

#include <vector>

#include "app/materials/material.h"

namespace app {

// What a material covers, which decides how its textures are sampled: the bark's repeat around
// and along the trunk, a leaf's stop at its edges.
enum class Surface { Bark, Leaf };

// The flat material of a surface that brings none: "bark" or "leaf" in its constant colour.
Material FlatMaterial(Surface surface);

// `material` without its textures, as written when textures are left out: its factors stay;
// a cut-out needs its texture's alpha, so it becomes opaque.
Material WithoutTextures(const Material& material);

// Whether two records are the same material: every field equal, textures the same records.
bool SameMaterial(const Material& a, const Material& b);

// The materials of one file, added as meshes use them.
class ExportMaterials {
 public:
  struct Entry {
    Material material;  // as written: its name unique among the file's materials
    Surface surface;
  };

  // With `textures` false every material is written without its textures.
  explicit ExportMaterials(bool textures) : textures_(textures) {}

  // The index of the material a mesh of `surface` is written with: `given`, or the surface's
  // flat material when `given` is empty (Material::Given() false). Added on first use.
  int Use(const Material& given, Surface surface);
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  bool textures_;
  std::vector<Entry> entries_;
};

// Whether `material` reads any texture.
bool HasTextures(const Material& material);

}  // namespace app
