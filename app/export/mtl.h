// The Wavefront MTL text of a tree's materials, the file written beside its OBJ.
#pragma once

#include <string>

#include "app/export/export_materials.h"
#include "app/export/texture_files.h"

namespace app {

// The MTL text of `materials` in their order, each "newmtl <name>" with its flat colour (Kd,
// d, illum 1) and the maps of its textures, whose images are added to `images` and referred to
// by their file names:
//   map_Kd    the base colour (sRGB)
//   map_d     the base colour again when the material is cut out by its alpha (MASK)
//   norm      the normal map, as three.js reads it
//   map_Bump  the normal map, as Blender reads it (a normal map, -bm its strength)
//   map_Pr    the metallic-roughness texture, roughness in its green channel (Blender)
// A uvScale other than (1, 1) scales each map with -s, and shifts v with -o so that a scaled
// map lines up as in glTF (whose v runs from the top).
std::string MtlText(const ExportMaterials& materials, TextureImages& images);

}  // namespace app
