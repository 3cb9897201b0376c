// Where the Python module finds what it ships with.
#include "app/python/module_folder.h"

#include <dlfcn.h>

#include <system_error>

namespace app {

namespace fs = std::filesystem;

// Finds the module's prefix by asking the dynamic loader which file holds this very function, then
// climbing from that file's folder.
std::filesystem::path ModulePrefix(std::string* error) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(&ModulePrefix), &info) || !info.dli_fname) {
    *error = "the module cannot tell where its own file is";
    return {};
  }
  std::error_code ec;
  const fs::path file = fs::weakly_canonical(info.dli_fname, ec);
  fs::path folder = file.parent_path();
  // Tries four folders at most: for /a/lib/sylvek/python/m.so they are python, sylvek, lib and /a.
  // The root is its own parent, so it needs its own stop.
  for (int up = 0; up <= 3 && !folder.empty(); ++up, folder = folder.parent_path()) {
    if (fs::is_directory(folder / "lib" / "sylvek" / "plugins", ec)) return folder;
    if (folder == folder.root_path()) break;
  }
  *error = "no lib/sylvek/plugins in the folders above " + file.string();
  return {};
}

}  // namespace app
