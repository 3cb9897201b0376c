// A scratch folder only this user can enter, and the ones crashed processes left.
#include "app/editor/private_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace app {
namespace {

namespace fs = std::filesystem;

// The folder opened with its lock taken, or -1 when it cannot be opened or another holds it.
int LockFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The pid in "<lead><pid>-XXXXXX", or 0 when the name is not one of those.
pid_t PidInName(std::string_view name, std::string_view lead) {
  constexpr size_t SUFFIX = 7;  // "-XXXXXX"
  if (!name.starts_with(lead) || name.size() <= lead.size() + SUFFIX) return 0;
  const std::string_view digits = name.substr(lead.size(), name.size() - lead.size() - SUFFIX);
  if (name[name.size() - SUFFIX] != '-') return 0;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return ec == std::errc() && end == digits.data() + digits.size() && pid > 0 ? pid : 0;
}

bool ProcessGone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void RemoveStaleFolders(const fs::path& base, const std::string& prefix) {
  const std::string lead = "sylvek-" + prefix + "-";
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
    const pid_t pid = PidInName(entry.path().filename().string(), lead);
    struct stat info {};
    if (pid == 0 || pid == getpid() || lstat(entry.path().c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != geteuid() || !ProcessGone(pid)) {
      continue;
    }
    // The lock tells a folder whose process lives on in another pid namespace.
    const int lock = LockFolder(entry.path());
    if (lock < 0) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
    close(lock);
  }
}

std::unique_ptr<PrivateFolder> PrivateFolder::Create(const std::string& prefix,
                                                     std::string* error) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    *error = "no temporary folder: " + ec.message();
    return nullptr;
  }
  RemoveStaleFolders(base, prefix);
  std::string pattern =
      (base / ("sylvek-" + prefix + "-" + std::to_string(getpid()) + "-XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700 under a name no one else can take first.
  if (!mkdtemp(pattern.data())) {
    *error = "cannot make a folder in " + base.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  const int lock = LockFolder(pattern);
  if (lock < 0) {
    *error = "cannot lock the folder " + pattern + ": " + std::strerror(errno);
    fs::remove(pattern, ec);
    return nullptr;
  }
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(pattern, lock));
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  close(lock_);
}

std::filesystem::path PrivateFolder::NewFile(const std::string& stem,
                                             const std::string& extension) {
  return path_ / (stem + "-" + std::to_string(++next_) + extension);
}

}  // namespace app
