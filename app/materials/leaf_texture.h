// The generated leaf textures: the built-in blade or a card of needle sprigs, as an RGBA image
// whose alpha cuts the leaf out of its mesh (255 inside, 0 outside).
#pragma once

#include "app/materials/image.h"
#include "app/materials/looks.h"

namespace app {

// The generated leaf images' size: the blade and the card are 2.5 times longer than wide.
constexpr int LEAF_TEXTURE_WIDTH = 256;
constexpr int LEAF_TEXTURE_HEIGHT = 512;

// How far inside the blade's outline, in host units, the cut-out edge lies: the mesh's edges
// are chords of the outline, and the cut must fall inside them to show the curve.
constexpr double BLADE_CUT_MARGIN = 0.04;

// The look's shape in sRGB RGBA, LEAF_TEXTURE_WIDTH x LEAF_TEXTURE_HEIGHT, mapped as the
// built-in leaf's UVs (u across, v = 0 at the top row at the tip, v = 1 at the stem).
// Broadleaf: the blade with a midrib, side veins and a colour shading from stem to tip;
// Needles: a twig up the middle of the card with thin needles on both sides. Its colour's
// mean over the opaque pixels is near the look's colour. Its texture file is not read here.
Image MakeLeafImage(const LeafLook& look);

// Half the width, in host units, that the blade's cut-out keeps at t from 0 (stem) to 1 (tip).
double BladeCutHalfWidth(double t);

}  // namespace app
