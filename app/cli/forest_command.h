// `sylvek forest`: a whole stand in one glTF, or one tile of it, or the manifests of its tiles
// for a scheduler's array job (docs/forest.md).
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/session.h"

namespace app {

struct ForestRequest {
  std::filesystem::path input;                 // a forest file, or a tile's manifest
  std::vector<std::filesystem::path> outputs;  // at most one .glb/.gltf and one .png
  int tiles = 0;                          // the tile grid's count; alone, the manifests are written
  int tile = -1;                          // with `tiles`: the one tile to build
  std::filesystem::path manifests = ".";  // the manifests' folder
  bool gpuInstancing = false;
  int size = 1024;                     // the picture's longer side in pixels
  std::string view = "three-quarter";  // the picture's: "three-quarter" or "top"
  bool stats = false;
  bool quiet = false;
  bool sync = false;  // the outputs reach the disk before the command ends
};

// Runs the command; an ExitCode. A manifest builds its tile into its own output unless `outputs`
// names others. Nothing is written unless everything is.
int RunForest(const ForestRequest& request, const Session& session,
              const std::atomic<bool>* interrupted);

}  // namespace app
