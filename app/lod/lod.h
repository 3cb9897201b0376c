// Levels of detail of a tree: lower levels rebuilt from its skeleton with fewer sides, rings,
// twigs and leaves, and last its impostor, for a glTF writer to put beside the tree itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/tree_output.h"
#include "app/export/options.h"
#include "app/impostor/impostor.h"
#include "host/object.h"

namespace app {

// The levels a file holds, the tree itself (LOD0) and the impostor (the last) among them.
constexpr int LOD_MIN_LEVELS = 2;
constexpr int LOD_MAX_LEVELS = 6;

struct LodOptions {
  int levels = 4;  // LOD_MIN_LEVELS to LOD_MAX_LEVELS
  ImpostorOptions impostor;
};

// One level below the tree: `tree` reads as a build's output, its `output` the object `root`
// owns (a mesh and leaf instances of the tree's own leaf sources, which must outlive it).
struct LowerLevel {
  std::unique_ptr<host::BaseObject> root;
  TreeOutput tree;
};

// The lower levels LOD1 … in order, the impostor last.
struct LowerLevels {
  std::vector<LowerLevel> levels;
  Impostor impostor;  // keeps the atlas the last level's material shows
};

// Why `levels` is not a number of levels a file can hold; empty when it is.
std::string LodLevelsProblem(int levels);

// Builds the levels below `tree`, which must carry its skeleton (a build asked to record it).
// False with the reason in `error`: bad options (naming the option and its rule), no
// skeleton, or the impostor's failure ("interrupted" once cancelled).
bool BuildLowerLevels(const TreeOutput& tree, const LodOptions& options, LowerLevels* out,
                      std::string* error);

// Hands `lower` to the glTF writer through `options`, with the screen coverage each level
// (the tree's too) shows above. `lower` must outlive the export.
void ExportLevelsTo(const LowerLevels& lower, ExportOptions* options);

// The triangles a level shows: its mesh's and each leaf instance's source's, a quadrangle two.
size_t LevelTriangles(const TreeOutput& tree);

}  // namespace app
