// Reading a whole file, and writing files so that a failed or interrupted run never leaves a
// half-written one: the one reader and the one atomic writer of the project.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Reads the whole regular file at `path` (symbolic links followed) into `bytes`, at most
// `limit` bytes. False with the reason (without the path) in `error`: "cannot read: No such
// file or directory", "cannot read: it is a folder", "cannot read: not a regular file (a
// FIFO)", "is larger than N bytes". Anything but a regular file is refused before it is
// read: a FIFO or a device may never answer, and a read blocked on one does not see SIGINT.
bool ReadFile(const std::filesystem::path& path, std::string* bytes, std::string* error,
              uint64_t limit = UINT64_MAX);

// A regular file's bytes mapped read-only: a large file read once, without a copy of it made in
// memory. The file must not shrink while mapped; removing it is fine.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file at `path`, refused as ReadFile refuses it; false with the reason.
  bool Open(const std::filesystem::path& path, std::string* error);
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Writes a file's contents to `out`; false, with a reason in `why` or none, when it cannot
// make them.
using FileWriter = std::function<bool(std::ostream& out, std::string* why)>;

// Files written as one, so that a failed or interrupted run leaves no half-written file: each
// goes to a new temporary file beside it, ".<file name>.sylvek-tmp-<process>-<n>", every write
// of it checked and its close too, and only when every one is whole are they all renamed over
// their paths. Until then, and on any failure, every old file stays as it was; the temporaries
// of a set not committed are removed when it ends. A process killed while writing leaves its
// temporary behind; the next write of the same file removes those of processes no longer
// running. An old file is swapped with its new one in one step (RENAME_EXCHANGE, falling back to
// rename where the file system has none) and then removed, which spares ext4 from writing the
// whole new file back inside the rename. Unless the mode is WriteAndSync nothing is synced to the
// disk: the files are whole against a failing or interrupted run, but after a power cut a path may
// name an empty or shorter new file. With it each file is synced before it replaces the old one and
// its folder after, so a committed set survives a power cut.
class AtomicFiles {
 public:
  // Write makes the files; WriteAndSync also syncs them (see above); Measure runs every writer
  // into a counter instead, so a set tells what its files would weigh without a byte on the
  // disk, and its Commit renames nothing; Memory keeps each file's bytes in memory instead, for
  // a caller that sends them on at once, and its Commit renames nothing either.
  enum class Mode { Write, WriteAndSync, Measure, Memory };

  // Once `cancel` is set, every write fails with the reason "interrupted". In Memory mode each
  // file's bytes start with room for `expectedBytes`: grown from nothing, a large file's bytes
  // were copied again at every doubling.
  explicit AtomicFiles(const std::atomic<bool>* cancel = nullptr, Mode mode = Mode::Write,
                       size_t expectedBytes = 0);
  ~AtomicFiles();
  AtomicFiles(const AtomicFiles&) = delete;
  AtomicFiles& operator=(const AtomicFiles&) = delete;

  // Writes the new contents of `path` through `write` to its temporary. False with the reason
  // (without the path) in `error` when the temporary cannot be made, the writer answers false
  // ("writing failed" when it gives no reason), a write or the close fails ("cannot write: No
  // space left on device") or the set is cancelled; the temporary is then removed, and an
  // exception of the writer goes on after. After a failure the set is only to be dropped.
  bool Add(const std::filesystem::path& path, const FileWriter& write, std::string* error);

  // Whether `cancel` is set.
  bool Cancelled() const;

  // Puts every temporary in place of its path, in the order added, having first checked that
  // no folder stands in the way of any. False with the path in `failed` and the reason in
  // `error` ("cannot replace the file: Is a directory"); when the check fails no file is
  // replaced. With `oldFiles` the old files replaced are not removed but left under their
  // temporaries' names, listed there for the caller to remove (removing a large file takes the
  // file system a while); a set that fails removes them itself.
  bool Commit(std::filesystem::path* failed, std::string* error,
              std::vector<std::filesystem::path>* oldFiles = nullptr);

  // A file of a Measure or Memory set: the bytes its writer made, and in a Memory set what
  // they are.
  struct Measured {
    std::filesystem::path path;
    uint64_t bytes = 0;
    std::string contents{};
  };
  // Every file added to a Measure or Memory set, in the order added; empty for a Write set.
  const std::vector<Measured>& measured() const { return measured_; }
  std::vector<Measured>& measured() { return measured_; }

 private:
  struct Staged {
    std::filesystem::path path;
    std::filesystem::path temporary;
  };
  const std::atomic<bool>* cancel_;
  Mode mode_;
  size_t expectedBytes_;
  bool sync_;
  std::vector<Staged> staged_;
  std::vector<Measured> measured_;
  bool broken_ = false;  // an Add failed
};

// One file written as an AtomicFiles set of its own; the reason goes to `error` without the
// path.
bool WriteFileAtomically(const std::filesystem::path& path, const FileWriter& write,
                         std::string* error);

// The same for contents already at hand.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error);

// Whether `a` and `b` are the same text but for the case of ASCII letters, as names of files
// and formats are matched: "GLB" and "glb". Other bytes compare as they are.
bool SameInAnyCase(std::string_view a, std::string_view b);

// Whether the file name of `path` ends in `extension` (".glb") in any case: tree.GLB and
// tree.Glb have the extension .glb.
bool HasExtension(const std::filesystem::path& path, std::string_view extension);

}  // namespace host
