// The materials of a tree: its bark and its leaves, from the looks its preset gives.
//
// Generated textures are made once per process for each distinct look and shared by every
// material that uses them (a memo safe across threads), so that the editor's many builds and
// an export's many leaves cost one generation each (it keeps at most 64 looks of a kind, and
// past that starts over). A texture file a user names is read at every call, so that a changed
// file is seen.
#pragma once

#include <string>

#include "app/materials/looks.h"
#include "app/materials/material.h"

namespace app {

// The most times the bark repeats along one level.
constexpr int BARK_REPEAT_LIMIT = 1000;

// What the bark's repeat is worked out from: the length of the trunk's first level and the
// trunk's base radius, in host units.
struct TrunkProportions {
  double levelLength = 0;
  double radius = 0;
};

// Times the bark repeats along a level: the look's repeat when it gives one, else the number
// that makes a tile (half the trunk's circumference wide) about square on the trunk:
// max(1, round(levelLength / (π · radius))), at most BARK_REPEAT_LIMIT.
int BarkRepeat(const BarkLook& look, const TrunkProportions& trunk);

// The bark material "bark": the generated colour, normal and occlusion-roughness-metal
// textures of the look's pattern, or, when the look names a texture file, that file as the
// colour and no relief; uvScale {1, BarkRepeat}. False with the reason (without the file's
// name) when the file cannot be used.
bool MakeBarkMaterial(const BarkLook& look, const TrunkProportions& trunk, Material* material,
                      std::string* error);

// The built-in leaf's material "leaf": the generated blade or needle card (or the look's
// texture file) as its colour, cut out by its alpha (MASK, cutoff 0.5), seen from both sides.
// False with the reason (without the file's name) when the file cannot be used.
bool MakeLeafMaterial(const LeafLook& look, Material* material, std::string* error);

// The material "leaf" of a leaf file that brings none: the look's colour only, both sides.
Material FlatLeafMaterial(const LeafLook& look);

}  // namespace app
