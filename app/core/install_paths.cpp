// Where the command finds what it ships with.
#include "app/core/install_paths.h"

#include <system_error>

namespace app {
namespace {

namespace fs = std::filesystem;

// The folder above the running executable's, or "." when the kernel does not say. Asked once:
// the program does not move while it runs, and each answer is two system calls.
fs::path FindPrefix() {
  std::error_code ec;
  const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec || executable.empty()) return ".";
  return executable.parent_path().parent_path();
}

const fs::path& Prefix() {
  static const fs::path prefix = FindPrefix();
  return prefix;
}

}  // namespace

fs::path DefaultPluginsFolder() {
  return Prefix() / "lib" / "sylvek" / "plugins";
}

fs::path DefaultWebFolder() {
  return Prefix() / "share" / "sylvek" / "web";
}

fs::path DefaultPresetsFolder() {
  return Prefix() / "share" / "sylvek" / "presets";
}

}  // namespace app
