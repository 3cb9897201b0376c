// Writing an output file atomically.
#include "app/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

namespace app {
namespace {

std::filesystem::path TemporaryBeside(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  return temp;
}

// Files this large are freed off the writer's path.
constexpr off_t LARGE_FILE_BYTES = off_t{16} << 20;

// The large regular file at `path` held open, or -1. Replacing a file frees its data within
// the rename, tens of milliseconds for a large tree; held open, the data goes when it closes.
int HoldLargeFile(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= LARGE_FILE_BYTES) {
    return fd;
  }
  close(fd);
  return -1;
}

// Lets go of a replaced file on a thread of its own. Should the process end first, its end
// closes the file just the same.
void ReleaseReplaced(int fd) {
  if (fd < 0) return;
  try {
    std::thread([fd] { close(fd); }).detach();
  } catch (const std::system_error&) {
    close(fd);
  }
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
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp);
      *error = "cannot write: " + std::string(std::strerror(errno));
      return false;
    }
  }
  const int replaced = HoldLargeFile(path);
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    if (replaced >= 0) close(replaced);
    std::filesystem::remove(temp);
    *error = "cannot replace the file: " + ec.message();
    return false;
  }
  ReleaseReplaced(replaced);
  return true;
}

}  // namespace app
