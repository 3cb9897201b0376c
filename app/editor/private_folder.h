// A scratch folder only this user can enter, removed with everything in it when it goes; and
// the ones a crashed process left behind, recognised and removed by the next.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace app {

class PrivateFolder {
 public:
  // Makes "sylvek-<prefix>-<pid>-XXXXXX" (mode 0700) in the system's temporary folder, holding a
  // lock on it while it lives; null with the reason when it cannot. First removes the folders
  // of that prefix that other processes left behind: those of this user whose process is gone
  // (no such pid) and whose lock is free.
  static std::unique_ptr<PrivateFolder> Create(const std::string& prefix, std::string* error);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A name in the folder no other call gives: "<stem>-<n><extension>". Thread-safe.
  std::filesystem::path NewFile(const std::string& stem, const std::string& extension);

 private:
  PrivateFolder(std::filesystem::path path, int lock) : path_(std::move(path)), lock_(lock) {}
  std::filesystem::path path_;
  int lock_;  // the folder opened, with its lock held
  std::atomic<uint64_t> next_{0};
};

// Removes the folders "sylvek-<prefix>-<pid>-XXXXXX" in `base` that a gone process left: owned
// by this user, real folders (no links), their pid no running process, their lock free.
void RemoveStaleFolders(const std::filesystem::path& base, const std::string& prefix);

}  // namespace app
