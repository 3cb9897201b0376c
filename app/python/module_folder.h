// Where the Python module finds the plug-ins and presets it ships with: the build tree and an
// installed tree alike have them a few folders above the module's own file.
#pragma once

#include <filesystem>
#include <string>

namespace app {

// The nearest folder at or above the module file's folder (at most three up) that holds
// lib/sylvek/plugins: build/ for build/python/, <prefix> for <prefix>/lib/sylvek/python/.
// Empty with the reason when there is none.
std::filesystem::path ModulePrefix(std::string* error);

}  // namespace app
