// A scratch folder only this user can enter.
#include "app/editor/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace app {

std::unique_ptr<PrivateFolder> PrivateFolder::Create(const std::string& prefix,
                                                     std::string* error) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) {
    *error = "no temporary folder: " + ec.message();
    return nullptr;
  }
  std::string pattern = (base / ("sylvek-" + prefix + "-XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700 under a name no one else can take first.
  if (!mkdtemp(pattern.data())) {
    *error = "cannot make a folder in " + base.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(pattern));
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path PrivateFolder::NewFile(const std::string& stem,
                                             const std::string& extension) {
  return path_ / (stem + "-" + std::to_string(++next_) + extension);
}

}  // namespace app
