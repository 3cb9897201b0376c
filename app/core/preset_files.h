// The species presets shipped in a folder: every .json file in it, read and parsed.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace app {

struct PresetFile {
  std::string name;  // the file's stem: "oak"
  nlohmann::ordered_json preset;
};

// The presets of `folder` sorted by file name, each parsed by host::ParseJsonInput (not yet
// checked against the description). A file that cannot be read or parsed is left out and its
// error ("<file>: <reason>", or "<file>:<line>:<col>: ...") goes into `errors`. A folder that
// cannot be listed gives none.
std::vector<PresetFile> ReadPresetFolder(const std::filesystem::path& folder,
                                         std::vector<std::string>* errors);

}  // namespace app
