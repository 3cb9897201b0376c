// `sylvek batch`: many presets built on all cores, each in a host process of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app {

struct BatchRequest {
  std::vector<std::filesystem::path> presets;
  std::filesystem::path outputFolder;
  std::vector<std::string> formats;  // extensions without the dot: glb, gltf, obj, json, png
  int jobs = 0;                      // 0: one per core
  std::filesystem::path plugins;
  bool quiet = false;
};

// Builds every preset into outputFolder/<preset name>.<format>. The module keeps one build
// state for the whole process, so parallel builds run in child processes, each a host of its
// own. Returns 0 when every preset built, else the first failing build's exit code.
int RunBatch(const BatchRequest& request);

}  // namespace app
