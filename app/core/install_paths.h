// Where the command finds its plug-ins, the editor's page and the presets: beside its own
// executable, so that an installed copy works wherever it was put and the build tree works
// the same way (it has the installed layout, with links to the page and presets).
#pragma once

#include <filesystem>

namespace app {

// <prefix>/lib/sylvek/plugins, where <prefix> is the folder above the executable's.
std::filesystem::path DefaultPluginsFolder();
// <prefix>/share/sylvek/web: the built page.
std::filesystem::path DefaultWebFolder();
// <prefix>/share/sylvek/presets: the species presets.
std::filesystem::path DefaultPresetsFolder();

}  // namespace app
