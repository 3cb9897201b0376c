// The species presets shipped in a folder.
#include "app/core/preset_files.h"

#include <algorithm>
#include <system_error>

#include "host/files.h"
#include "host/json_input.h"

namespace app {

namespace fs = std::filesystem;

std::vector<PresetFile> ReadPresetFolder(const fs::path& folder, std::vector<std::string>* errors) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code overload, a folder that cannot be opened yields an end iterator, so the
  // loop body never runs.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".json" && entry.is_regular_file(ec)) files.push_back(entry);
  }
  // Directory iteration has no specified order; sorting makes the presets and the errors come out
  // the same on each run.
  std::sort(files.begin(), files.end());
  std::vector<PresetFile> presets;
  for (const fs::path& file : files) {
    // Declared inside the loop so each file starts with an empty error, which the test below
    // relies on to tell success from failure.
    std::string text, error;
    nlohmann::ordered_json preset;
    if (!host::ReadFile(file, &text, &error)) {
      error = file.string() + ": " + error;
    } else {
      host::ParseJsonInput(text, file.string(), &preset, &error);
    }
    if (!error.empty()) {
      errors->push_back(std::move(error));
      continue;
    }
    presets.push_back({file.stem().string(), std::move(preset)});
  }
  return presets;
}

}  // namespace app
