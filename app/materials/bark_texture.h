// The generated bark: three tileable images made from a BarkLook, the same bytes on every run.
//
// The tree's UVs run u from 0 to 2 around a ring and v along a level, so the pattern's ridges
// and furrows run down the image (along v), and every image wraps in both directions: its
// left column continues its right one, its top row its bottom one.
#pragma once

#include "app/materials/image.h"
#include "app/materials/looks.h"

namespace app {

// Pixels along each side of a generated bark image.
constexpr int BARK_TEXTURE_SIDE = 512;

struct BarkImages {
  Image color;      // sRGB RGB; its mean per channel is the look's colour (clamping aside)
  Image normal;     // tangent space RGB, glTF's convention (see NormalMapOfHeight)
  Image occlusion;  // RGB: R occlusion, G roughness, B metalness (0): glTF's packing
};

// The look's pattern at BARK_TEXTURE_SIDE pixels square; its texture file is not read here.
BarkImages MakeBarkImages(const BarkLook& look);

// The normal map of a height field of `side` x `side` values (rows top to bottom, heights in
// pixels times `relief`), wrapping at its edges. glTF's tangent space has +x toward +u (to the
// right of the image) and +y toward the top of the image ("+Y is up"): as glTF's v runs down
// the image, +y points toward decreasing rows. So a surface rising to the right tilts its
// normal left (R below 128), one rising down the image tilts it up (G above 128).
Image NormalMapOfHeight(const double* height, int side, double relief);

}  // namespace app
