// `sylvek batch`: many presets built on all cores, each in a host process of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace app {

struct BatchRequest {
  std::vector<std::filesystem::path> presets;
  std::filesystem::path outputFolder;
  std::vector<std::string> formats;  // names in the format table, in any case: glb, obj, ...
  int jobs = 0;                      // 0: one per core
  std::filesystem::path plugins;
  std::string barkTexture;  // from --bark-texture: every preset's bark texture; empty: theirs
  bool quiet = false;
  std::string unit;      // --unit for every build; empty: each preset's, else metre
  bool textures = true;  // as BuildRequest::textures
};

// Builds every preset into outputFolder/<preset name><the format's extension>, as `sylvek
// build --preset` does. The module keeps one build state for the whole process, so parallel
// builds run in child processes, each a host of its own. A preset that fails does not stop the
// others. Returns 0 when every preset built, else the exit code of the first preset (in the
// order given) that failed.
// Setting `interrupted` (from a signal handler, which the children keep; a signal that came to
// this process alone is passed on to them) stops every build and starts no other; a build
// stopped writes none of its files.
int RunBatch(const BatchRequest& request, const std::atomic<bool>* interrupted = nullptr);

}  // namespace app
