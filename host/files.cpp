// Reading a whole file, and writing files atomically, on the system's own calls so that every
// failure is seen with its reason.
#include "host/files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <streambuf>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

// Only ASCII letters, whatever the locale.
char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Reason(const char* doing, int failure) {
  return std::string(doing) + ": " + std::strerror(failure);
}

// The mark in a temporary's name, between the file's name and the process that makes it.
constexpr std::string_view TEMPORARY_MARK = ".sylvek-tmp-";
// Bytes per write call at most, so that a cancel is seen between them.
constexpr size_t WRITE_PIECE = size_t{1} << 20;
constexpr const char* INTERRUPTED = "interrupted";

bool IsSet(const std::atomic<bool>* flag) {
  return flag && flag->load();
}

// The reason of a failed write; ECANCELED, which write() never gives, marks a cancelled one.
std::string WriteReason(int failure) {
  return failure == ECANCELED ? INTERRUPTED : Reason("cannot write", failure);
}

// Writes all `size` bytes to `fd`; the errno of a failure, ECANCELED once `cancel` is set, or 0.
int WriteAll(int fd, const char* bytes, size_t size, const std::atomic<bool>* cancel) {
  while (size > 0) {
    if (IsSet(cancel)) return ECANCELED;
    const ssize_t written = ::write(fd, bytes, std::min(size, WRITE_PIECE));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

// A stream buffer over a file descriptor that keeps the errno of its first failed write; the
// standard file buffers report a failure but not its reason. Without a descriptor (-1) it
// only counts the bytes, or appends them to `memory` when given, and fails once cancelled as a
// write would.
class FileBuffer final : public std::streambuf {
 public:
  FileBuffer(int fd, const std::atomic<bool>* cancel, std::string* memory = nullptr)
      : fd_(fd), cancel_(cancel), memory_(memory), buffer_(BUFFER_BYTES) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

  // The errno of the first write that failed (ECANCELED: cancelled), or 0.
  int failure() const { return failure_; }
  // The bytes that went through, once flushed.
  uint64_t bytes() const { return bytes_; }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const auto size = static_cast<size_t>(count);
    if (size <= static_cast<size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), bytes, size);
      pbump(static_cast<int>(size));
      return count;
    }
    // Larger than the room left: what is buffered goes first, then these bytes unbuffered.
    if (!Drain()) return 0;
    if (failure_ == 0) failure_ = Put(bytes, size);
    return failure_ == 0 ? count : 0;
  }

  int sync() override { return Drain() ? 0 : -1; }

 private:
  static constexpr size_t BUFFER_BYTES = size_t{1} << 16;

  int Put(const char* bytes, size_t size) {
    bytes_ += size;
    if (fd_ >= 0) return WriteAll(fd_, bytes, size, cancel_);
    if (IsSet(cancel_)) return ECANCELED;
    if (memory_) memory_->append(bytes, size);
    return 0;
  }

  bool Drain() {
    if (failure_ == 0) failure_ = Put(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return failure_ == 0;
  }

  int fd_;
  const std::atomic<bool>* cancel_;
  std::string* memory_;
  std::vector<char> buffer_;
  int failure_ = 0;
  uint64_t bytes_ = 0;
};

// Runs `write` into `buffer`; false with the reason of a failed write or of the writer.
bool RunWriter(FileBuffer& buffer, const FileWriter& write, std::string* error) {
  std::ostream out(&buffer);
  std::string why;
  const bool written = write(out, &why);
  out.flush();
  if (buffer.failure() != 0) {
    *error = WriteReason(buffer.failure());
    return false;
  }
  if (!written || !out) {
    *error = why.empty() ? "writing failed" : why;
    return false;
  }
  return true;
}

// Runs `write` into a counter, and into `contents` when given: the bytes it made in `bytes`, or
// false with the reason as WriteTemporary gives it.
bool MeasureWrite(const FileWriter& write, const std::atomic<bool>* cancel, uint64_t* bytes,
                  std::string* contents, std::string* error) {
  if (IsSet(cancel)) {
    *error = INTERRUPTED;
    return false;
  }
  FileBuffer buffer(-1, cancel, contents);
  if (!RunWriter(buffer, write, error)) return false;
  *bytes = buffer.bytes();
  return true;
}

// Whether `path` is a folder itself, not a link to one: a rename cannot replace it.
bool IsFolder(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The process that made the temporary called `name` of the file whose temporaries start with
// `prefix`; 0 when `name` is not one.
pid_t MakerOf(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  const char* const end = name.data() + name.size();
  pid_t maker = 0;
  const auto [dash, failed] = std::from_chars(name.data() + prefix.size(), end, maker);
  if (failed != std::errc() || maker <= 0 || dash == end || *dash != '-') return 0;
  unsigned long long number = 0;
  const auto [last, bad] = std::from_chars(dash + 1, end, number);
  return bad == std::errc() && last == end ? maker : 0;
}

// Removes the temporaries of `path` that processes no longer running left behind (killed
// while writing). One whose maker may not be signalled belongs to a live process.
void RemoveStaleTemporaries(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::string prefix = "." + path.filename().string();
  prefix += TEMPORARY_MARK;
  std::error_code ec;
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    const pid_t maker = MakerOf(entry->path().filename().string(), prefix);
    if (maker > 0 && maker != getpid() && ::kill(maker, 0) != 0 && errno == ESRCH) {
      ::unlink(entry->path().c_str());
    }
  }
}

// A new file beside `path` that no one else writes, open for writing; -1 (errno set) when the
// folder takes none.
int CreateTemporary(const fs::path& path, fs::path* temporary) {
  static std::atomic<unsigned> counter{0};
  std::string name = "." + path.filename().string();
  name += TEMPORARY_MARK;
  name += std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = path.parent_path() / (name + std::to_string(counter++));
    const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The temporary file of one write while it is written: closed if still open and removed,
// unless kept.
class Temporary {
 public:
  Temporary(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~Temporary() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  int fd() const { return fd_; }

  // Closes the file; the errno of a failure, or 0. Buffered data may reach the disk only now,
  // so a failed close is a failed write.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

  // The closed file is no longer this one's to remove.
  void Keep() { path_.clear(); }

 private:
  int fd_;
  fs::path path_;
};

// Writes `path`'s contents through `write` to a new temporary, kept in `temporaryPath` when
// whole; synced to the disk when `sync` is set.
bool WriteTemporary(const fs::path& path, const FileWriter& write, const std::atomic<bool>* cancel,
                    bool sync, fs::path* temporaryPath, std::string* error) {
  if (IsSet(cancel)) {
    *error = INTERRUPTED;
    return false;
  }
  if (IsFolder(path)) {
    *error = Reason("cannot replace the file", EISDIR);
    return false;
  }
  RemoveStaleTemporaries(path);
  const int fd = CreateTemporary(path, temporaryPath);
  if (fd < 0) {
    *error = Reason("cannot write", errno);
    return false;
  }
  Temporary temporary(fd, *temporaryPath);
  FileBuffer buffer(temporary.fd(), cancel);
  if (!RunWriter(buffer, write, error)) return false;
  if (sync && ::fsync(temporary.fd()) != 0) {
    *error = Reason("cannot write", errno);
    return false;
  }
  if (const int failure = temporary.Close(); failure != 0) {
    *error = Reason("cannot write", failure);
    return false;
  }
  temporary.Keep();
  return true;
}

// What a file that is not a regular one is, for the reason that refuses it.
std::string NotRegular(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "cannot read: it is a folder";
    case fs::file_type::fifo:
      return "cannot read: not a regular file (a FIFO)";
    case fs::file_type::socket:
      return "cannot read: not a regular file (a socket)";
    case fs::file_type::character:
      return "cannot read: not a regular file (a character device)";
    case fs::file_type::block:
      return "cannot read: not a regular file (a block device)";
    default:
      return "cannot read: not a regular file";
  }
}

std::string TooLarge(uint64_t limit) {
  return "is larger than " + std::to_string(limit) + " bytes";
}

// A descriptor of the regular file at `path` open for reading, and its size; -1 with the
// reason when it is anything else. It is opened without blocking and checked again once open,
// so it cannot be swapped for a FIFO in between.
int OpenRegularFile(const fs::path& path, uint64_t limit, uint64_t* size, std::string* error) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    *error = ec ? Reason("cannot read", ec.value()) : NotRegular(status.type());
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat opened;
  if (fd < 0 || ::fstat(fd, &opened) != 0) {
    *error = Reason("cannot read", errno);
  } else if (!S_ISREG(opened.st_mode)) {
    *error = "cannot read: not a regular file";
  } else if (static_cast<uint64_t>(opened.st_size) > limit) {
    *error = TooLarge(limit);
  } else {
    *size = static_cast<uint64_t>(opened.st_size);
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// Puts the file at `from` in place of `to`; the errno of a failure, or 0. An old file is
// exchanged with the new one and then removed, or with `oldFiles` left under `from`'s name and
// listed there: ext4 writes a file renamed over another back to the disk inside the rename,
// which for a large file takes seconds. A folder that took the old file's place in the meantime
// is swapped back and refused.
int Replace(const fs::path& from, const fs::path& to, std::vector<fs::path>* oldFiles) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0) {
    // No old file (ENOENT), or a file system without exchange (EINVAL).
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS) return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  int failure = 0;
  if (oldFiles) {
    struct stat old {};
    if (::lstat(from.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
      failure = EISDIR;
    } else {
      oldFiles->push_back(from);
    }
  } else if (::unlink(from.c_str()) != 0) {
    failure = errno;
  }
  if (failure == EISDIR || failure == EPERM) {
    ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
    return EISDIR;
  }
  return 0;  // the new file is in place; only the old one is left under the temporary's name
}

// Syncs the folder holding `path`, so that the name it now has survives a power cut.
int SyncFolder(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

}  // namespace

bool ReadFile(const fs::path& path, std::string* bytes, std::string* error, uint64_t limit) {
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, limit, &size, error);
  if (fd < 0) return false;
  std::string read;
  read.reserve(static_cast<size_t>(size));
  char buffer[1 << 16];
  std::string problem;
  for (ssize_t n; problem.empty() && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno != EINTR) {
      problem = Reason("cannot read", errno);
    } else if (n > 0 && read.size() + static_cast<size_t>(n) > limit) {
      problem = TooLarge(limit);  // it grew while being read
    } else if (n > 0) {
      read.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (!problem.empty()) {
    *error = std::move(problem);
    return false;
  }
  *bytes = std::move(read);
  return true;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

bool MappedFile::Open(const fs::path& path, std::string* error) {
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, UINT64_MAX, &size, error);
  if (fd < 0) return false;
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  // Populated at once: one call in place of a page fault for every page.
  void* data = size == 0 ? nullptr
                         : ::mmap(nullptr, static_cast<size_t>(size), PROT_READ,
                                  MAP_PRIVATE | MAP_POPULATE, fd, 0);
  const int failure = errno;
  ::close(fd);
  if (data == MAP_FAILED) {
    *error = Reason("cannot read", failure);
    return false;
  }
  data_ = data;
  size_ = static_cast<size_t>(size);
  return true;
}

AtomicFiles::AtomicFiles(const std::atomic<bool>* cancel, Mode mode, size_t expectedBytes)
    : cancel_(cancel),
      mode_(mode),
      expectedBytes_(mode == Mode::Memory ? expectedBytes : 0),
      sync_(mode == Mode::WriteAndSync) {}

AtomicFiles::~AtomicFiles() {
  for (const Staged& file : staged_) {
    if (!file.temporary.empty()) ::unlink(file.temporary.c_str());
  }
}

bool AtomicFiles::Add(const fs::path& path, const FileWriter& write, std::string* error) {
  const bool broken = broken_;
  broken_ = true;  // until this file is whole, also when the writer throws
  if (mode_ == Mode::Measure || mode_ == Mode::Memory) {
    Measured file{path};
    std::string* contents = mode_ == Mode::Memory ? &file.contents : nullptr;
    if (contents) contents->reserve(expectedBytes_);
    if (!MeasureWrite(write, cancel_, &file.bytes, contents, error)) return false;
    measured_.push_back(std::move(file));
    broken_ = broken;
    return true;
  }
  fs::path temporary;
  if (!WriteTemporary(path, write, cancel_, sync_, &temporary, error)) return false;
  staged_.push_back({path, std::move(temporary)});
  broken_ = broken;
  return true;
}

bool AtomicFiles::Cancelled() const {
  return IsSet(cancel_);
}

bool AtomicFiles::Commit(fs::path* failed, std::string* error, std::vector<fs::path>* oldFiles) {
  assert(!broken_ && "a set with a failed file is only to be dropped");
  // The one failure to be foreseen, checked again for all before any file is replaced.
  for (const Staged& file : staged_) {
    if (IsFolder(file.path)) {
      *failed = file.path;
      *error = Reason("cannot replace the file", EISDIR);
      return false;
    }
  }
  // The caller gets old files to remove only from a set committed whole.
  const auto fail = [&](const fs::path& path, const char* what, int failure) {
    *failed = path;
    *error = Reason(what, failure);
    if (oldFiles) {
      for (const fs::path& old : *oldFiles) ::unlink(old.c_str());
      oldFiles->clear();
    }
    return false;
  };
  for (Staged& file : staged_) {
    if (const int failure = Replace(file.temporary, file.path, oldFiles); failure != 0) {
      return fail(file.path, "cannot replace the file", failure);
    }
    file.temporary.clear();
  }
  for (const Staged& file : staged_) {
    if (const int failure = sync_ ? SyncFolder(file.path) : 0; failure != 0) {
      return fail(file.path, "cannot sync the folder", failure);
    }
  }
  return true;
}

bool WriteFileAtomically(const fs::path& path, const FileWriter& write, std::string* error) {
  AtomicFiles files;
  fs::path failed;
  return files.Add(path, write, error) && files.Commit(&failed, error);
}

bool WriteFileAtomically(const fs::path& path, std::string_view bytes, std::string* error) {
  return WriteFileAtomically(
      path,
      [bytes](std::ostream& out, std::string*) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
      },
      error);
}

bool SameInAnyCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool HasExtension(const fs::path& path, std::string_view extension) {
  return SameInAnyCase(path.extension().string(), extension);
}

}  // namespace host
