// The forest file: which presets a stand is made of, where and how densely its trees stand.
//
//   {"seed": 7, "area": [500, 500], "count": 10000, "spacing": 2.5,
//    "scaleJitter": 0.2, "rotationJitter": 180, "lod": 3, "gpuInstancing": false,
//    "species": [{"preset": "oak.json", "weight": 2, "seeds": [0, 15]}, ...]}
//
// Lengths are metres; "density" (trees per hectare) may stand for "count". docs/forest.md
// describes every field.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct ForestSpecies {
  std::filesystem::path preset;  // as given, relative to the forest file's folder
  std::string name;              // "name", else the preset file's stem
  double weight = 1;             // above 0; the share of trees is weight / the sum
  int32_t firstSeed = 0;         // VARIATION_SEED values drawn evenly, both ends included
  int32_t lastSeed = 0;
};

struct ForestFile {
  uint64_t seed = 0;
  double width = 0, depth = 0;  // the area along x and z, centred on the origin
  int64_t count = 0;            // the trees; from "density" when that is given
  double spacing = 0;           // no two trunks closer
  double scaleJitter = 0;       // a tree's scale is drawn from [1 - j, 1 + j]
  double rotationJitter = 180;  // degrees: a tree turns by up to ± this about its trunk
  int lod = 1;                  // levels of detail per tree; 1: the tree alone
  bool gpuInstancing = false;
  bool mergeLeaves = false;  // leaves merged per tree: no extension needed, many more bytes
  bool textures = true;
  std::vector<ForestSpecies> species;
  std::filesystem::path folder;  // where the presets' paths start
};

// The most trees a forest file may ask for: far beyond one machine's file, within its memory
// for the placements.
constexpr int64_t FOREST_MAX_COUNT = 100'000'000;

// Reads a forest file's text; `origin` names it in errors, `folder` is where its presets'
// paths start. A refusal names the field and the rule it breaks:
//   "forest.json:4:16: species[1].weight: is 0; must be above 0".
bool ParseForestFile(std::string_view text, const std::string& origin,
                     const std::filesystem::path& folder, ForestFile* forest, std::string* error);

// The trees that can stand `spacing` apart on the area: a bound blue-noise scatter reaches.
int64_t RoomForTrees(const ForestFile& forest);

}  // namespace app
