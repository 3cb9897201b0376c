// Reading a whole file, and writing one atomically, on the system's own calls so that every
// failure is seen with its reason.
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// Writes all `size` bytes to `fd`; the errno of a failure, or 0.
int WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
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
// standard file buffers report a failure but not its reason.
class FileBuffer final : public std::streambuf {
 public:
  explicit FileBuffer(int fd) : fd_(fd), buffer_(BUFFER_BYTES) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

  // The errno of the first write that failed, or 0.
  int failure() const { return failure_; }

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
    if (failure_ == 0) failure_ = WriteAll(fd_, bytes, size);
    return failure_ == 0 ? count : 0;
  }

  int sync() override { return Drain() ? 0 : -1; }

 private:
  static constexpr size_t BUFFER_BYTES = size_t{1} << 16;

  bool Drain() {
    if (failure_ == 0) failure_ = WriteAll(fd_, pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return failure_ == 0;
  }

  int fd_;
  std::vector<char> buffer_;
  int failure_ = 0;
};

// A new file beside `path` that no one else writes, open for writing; -1 (errno set) when the
// folder takes none.
int CreateTemporary(const fs::path& path, fs::path* temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = path;
    *temporary += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The temporary file of one write: closed if still open and removed, unless it was renamed.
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

  // Renames the file to `target`; the error of a failure. The temporary is then no longer ours.
  std::error_code RenameTo(const fs::path& target) {
    std::error_code ec;
    fs::rename(path_, target, ec);
    if (!ec) path_.clear();
    return ec;
  }

 private:
  int fd_;
  fs::path path_;
};

}  // namespace

bool ReadFile(const fs::path& path, std::string* bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason("cannot read", errno);
    return false;
  }
  struct stat info;
  const bool known = ::fstat(fd, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    ::close(fd);
    *error = "cannot read: it is a folder";
    return false;
  }
  std::string read;
  if (known && info.st_size > 0) read.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  int failure = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      read.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      failure = errno;
      break;
    }
  }
  ::close(fd);
  if (failure != 0) {
    *error = Reason("cannot read", failure);
    return false;
  }
  *bytes = std::move(read);
  return true;
}

bool WriteFileAtomically(const fs::path& path,
                         const std::function<bool(std::ostream& out, std::string* why)>& write,
                         std::string* error) {
  fs::path temporaryPath;
  const int fd = CreateTemporary(path, &temporaryPath);
  if (fd < 0) {
    *error = Reason("cannot write", errno);
    return false;
  }
  Temporary temporary(fd, std::move(temporaryPath));
  FileBuffer buffer(temporary.fd());
  std::ostream out(&buffer);
  std::string why;
  const bool written = write(out, &why);
  out.flush();
  if (buffer.failure() != 0) {
    *error = Reason("cannot write", buffer.failure());
    return false;
  }
  if (!written || !out) {
    *error = why.empty() ? "writing failed" : why;
    return false;
  }
  if (const int failure = temporary.Close(); failure != 0) {
    *error = Reason("cannot write", failure);
    return false;
  }
  if (const std::error_code ec = temporary.RenameTo(path)) {
    *error = "cannot replace the file: " + ec.message();
    return false;
  }
  return true;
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
