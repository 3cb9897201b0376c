// `sylvek batch`: many presets built on all cores, each in a host process of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/build_command.h"

namespace app {

struct BatchRequest {
  std::vector<std::filesystem::path> presets;
  std::filesystem::path outputFolder;  // made, with its parents, when missing
  std::vector<std::string> formats;    // names in the format table, in any case: glb, obj, ...
  int jobs = 0;                        // 0: one per core
  std::filesystem::path plugins;
  bool quiet = false;  // no line per finished preset and no summary
  // The options of every preset's build; its preset and outputs are each preset's own.
  BuildRequest build;
};

// The name of each preset's outputs, in the order given: its file name without the extension,
// and when an earlier preset has that name, the first of "<name>-2", "<name>-3", ... that no
// preset's own name is and no earlier one took.
std::vector<std::string> OutputNames(const std::vector<std::filesystem::path>& presets);

// Builds every preset into outputFolder/<its output name><the format's extension>, as `sylvek
// build --preset` does. The module keeps one build state for the whole process, so parallel
// builds run in child processes, each a host of its own. A preset that fails does not stop the
// others. Ends with the line "batch: N of M trees built, ..." unless quiet. Returns 0 when every
// preset built, else the exit code of the first preset (in the order given) that failed.
// Setting `interrupted` (from a signal handler, which the children keep; a signal that came to
// this process alone is passed on to them) stops every build and starts no other; a build
// stopped writes none of its files.
int RunBatch(const BatchRequest& request, const std::atomic<bool>* interrupted = nullptr);

}  // namespace app
