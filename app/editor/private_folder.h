// A scratch folder only this user can enter, removed with everything in it when it goes.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace app {

class PrivateFolder {
 public:
  // Makes "sylvek-<prefix>-XXXXXX" (mode 0700) in the system's temporary folder; null with the
  // reason when it cannot.
  static std::unique_ptr<PrivateFolder> Create(const std::string& prefix, std::string* error);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A name in the folder no other call gives: "<stem>-<n><extension>". Thread-safe.
  std::filesystem::path NewFile(const std::string& stem, const std::string& extension);

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  std::atomic<uint64_t> next_{0};
};

}  // namespace app
