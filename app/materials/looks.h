// What a preset says of a tree's materials (its "materials" section): the bark's colour and
// pattern and the leaf's colour and shape, or image files that replace the generated textures.
#pragma once

#include <array>
#include <string>

namespace app {

enum class BarkPattern {
  Furrowed,  // deep vertical furrows between ridges (oak)
  Smooth,    // fine grain, faint streaks (beech, young trees)
  Birch,     // white with dark horizontal lenticels and patches
  Plated,    // scaly plates split by cracks (pine, spruce)
  Fibrous,   // long interlaced ridges (willow)
};

enum class LeafShape {
  Broadleaf,  // the built-in blade, veined
  Needles,    // the built-in leaf as a card of needles
};

struct BarkLook {
  std::array<float, 3> color{0.42f, 0.33f, 0.25f};  // sRGB, 0 to 1: the pattern's mean tone
  BarkPattern pattern = BarkPattern::Furrowed;
  std::string texture;  // an image file for the base colour; empty: generated
  int repeat = 0;       // times along one level; 0: worked out from the trunk's proportions
};

struct LeafLook {
  std::array<float, 3> color{0.30f, 0.50f, 0.17f};  // sRGB, 0 to 1
  LeafShape shape = LeafShape::Broadleaf;
  std::string texture;  // an image file for the built-in leaf's base colour; empty: generated
};

struct MaterialLooks {
  BarkLook bark;
  LeafLook leaf;
};

}  // namespace app
