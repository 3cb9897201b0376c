// Writing an output file atomically.
#include "app/atomic_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace app {
namespace {

// Writes an output through a callback into a temporary in the target's own folder, then renames it
// over the target, so a failed write leaves the previous file as it was. The stream's scope ends
// before the rename, so the file is closed by then. Failures return false with a reason in error.
std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  return temp;
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<bool(std::ostream&, std::string*)>& write,
                         std::string* error) {
  const std::filesystem::path temp = TemporaryBeside(path);
  std::string reason;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error = "cannot write: " + std::string(std::strerror(errno));
      return false;
    }
    if (!write(out, &reason)) {
      out.close();
      std::filesystem::remove(temp);
      *error = reason.empty() ? "writing failed" : reason;
      return false;
    }
    // Flushing here makes a late write error, such as a full disk, show in the stream's state; the
    // destructor would drop it.
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp);
      *error = "cannot write: " + std::string(std::strerror(errno));
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp);
    *error = "cannot replace the file: " + ec.message();
    return false;
  }
  return true;
}

}  // namespace app
