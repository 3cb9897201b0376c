// Building a forest: its species' presets read once, each distinct (preset, seed) tree built
// once (with its levels of detail when asked), and the stand written as one glTF in which
// every placement is an instance of its tree, with a picture of it.
#pragma once

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/core/preset.h"
#include "app/core/session.h"
#include "app/forest/forest_file.h"
#include "app/forest/placements.h"
#include "host/files.h"

namespace app {

// The parameter a tree's seed is written to.
constexpr const char* VARIATION_SEED = "VARIATION_SEED";

// Why a forest gave no files; each kind maps to one exit code of the command.
enum class ForestFailure { None, Input, Refused, Output, Cancelled, Internal };

struct ForestError {
  ForestFailure kind = ForestFailure::None;
  std::string input;   // what the reason is about: the forest file, a preset, an output
  std::string reason;  // ready to show, without the input
};

// Reads and checks the forest file at `path`; errors name the file, the field and the rule.
bool LoadForestFile(const std::filesystem::path& path, ForestFile* forest, ForestError* error);

// Each species' preset as parsed JSON, checked against `rules` with its first seed. A preset
// that cannot be read or does not hold is refused as "species[i].preset".
bool LoadSpeciesPresets(const ForestFile& forest, const std::string& origin,
                        const PresetRules& rules, std::vector<nlohmann::json>* presets,
                        ForestError* error);

// The preset of species `preset` with its VARIATION_SEED set to `seed`. Before the module
// knows VARIATION_SEED only seed 0 (the tree as it always was) builds.
bool SeededPreset(const nlohmann::json& preset, int32_t seed, const std::string& origin,
                  const PresetRules& rules, Preset* out, std::string* error);

// Where a forest goes and how.
struct ForestOutputs {
  std::filesystem::path gltf;     // .glb or .gltf; empty: none
  std::filesystem::path picture;  // .png; empty: none
  int pictureSize = 1024;         // pixels along the longer side
  // The cheap plan of crown discs seen from above, rather than the stand ray traced from a
  // raised three-quarter view.
  bool pictureFromAbove = false;
  bool gpuInstancing = false;  // beside the forest file's own
  const std::atomic<bool>* cancel = nullptr;
};

// What a forest's build took.
struct ForestStats {
  size_t trees = 0;  // distinct (preset, seed) trees built
  double buildSeconds = 0, writeSeconds = 0;
};

// Builds the trees `placements` use and adds the outputs to `files`, to be committed by the
// caller. `origin` names the forest file in errors.
bool BuildForest(const Session& session, const ForestFile& forest, const std::string& origin,
                 const std::vector<ForestPlacement>& placements, const ForestOutputs& outputs,
                 host::AtomicFiles& files, ForestError* error, ForestStats* stats = nullptr);

}  // namespace app
