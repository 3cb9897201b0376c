// A preset's "materials" section: how its bark and leaves look.
//
//   "materials": {"bark": {"color": "#6b5440", "pattern": "furrowed", "texture": "bark.png",
//                          "repeat": 3},
//                 "leaf": {"color": "#4d802b", "shape": "broadleaf", "texture": "leaf.png"}}
//
// Every key is optional and takes the MaterialLooks default when left out. A colour is sRGB
// "#rrggbb"; a pattern furrowed, smooth, birch, plated or fibrous; a shape broadleaf or needles;
// a texture an image file (PNG or JPEG) replacing the generated base colour; repeat the times
// the bark repeats along a level, 1 to BARK_REPEAT_LIMIT, or 0 to work it out from the trunk.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/materials/looks.h"

namespace app {

// Reads the section into `looks`; false with the reason, naming the key ("materials.bark.
// pattern takes ..."), without the origin, which the caller adds.
bool MaterialsFromJson(const nlohmann::json& section, MaterialLooks* looks, std::string* error);

// The section that reads back as `looks`, every key but an empty texture written.
nlohmann::ordered_json MaterialsJson(const MaterialLooks& looks);

// A colour as "#rrggbb", each component rounded to the nearest of 256 steps.
std::string ColorText(const std::array<float, 3>& color);

}  // namespace app
