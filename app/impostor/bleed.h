// Colour bled into the transparent texels around a silhouette, so that filtering and mipmaps
// average the tree's colour with itself rather than with black.
#pragma once

#include "app/impostor/impostor.h"
#include "app/materials/image.h"

namespace app::impostor {

// How many texels out from the silhouette the colour reaches.
constexpr int BLEED_TEXELS = 4;

// Within `rect` of `color` (RGBA) and `normal` (RGB, the same size): each of BLEED_TEXELS
// passes gives every transparent texel not yet filled the mean colour and normal of its filled
// eight neighbours, if it has any. Alpha stays as it is. Depends on the pixels only.
void Bleed(const AtlasRect& rect, Image* color, Image* normal);

}  // namespace app::impostor
