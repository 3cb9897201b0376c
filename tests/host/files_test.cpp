// Tests of the file reader and the atomic writer: contents read back byte for byte, and every
// failed write leaves the old file as it was and no temporary file beside it.
#include "host/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() : folder_(fs::temp_directory_path() / ("sylvek-files-" + std::to_string(getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~FilesTest() override { fs::remove_all(folder_); }

  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Read(const fs::path& path) const {
    std::string bytes, error;
    EXPECT_TRUE(ReadFile(path, &bytes, &error)) << error;
    return bytes;
  }

  fs::path folder_;
};

// Contents of every size around the writer's buffer, written in one piece and a byte at a
// time, with every byte value.
TEST_F(FilesTest, WrittenBytesReadBackAndReplaceTheOldFile) {
  const fs::path path = folder_ / "file.bin";
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3} << 20}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 256);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, bytes, &error)) << error;
    EXPECT_TRUE(Read(path) == bytes) << size << " bytes in one piece";
    const auto byteByByte = [&](std::ostream& out, std::string*) {
      for (const char c : bytes) out.put(c);
      return true;
    };
    ASSERT_TRUE(WriteFileAtomically(path, byteByByte, &error)) << error;
    EXPECT_TRUE(Read(path) == bytes) << size << " bytes one at a time";
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"file.bin"});
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  fs::create_directories(folder_ / "taken" / "inside");
  const fs::path path = folder_ / "file.txt";
  const std::string old = "the old contents\n";
  const std::string big(size_t{1} << 20, 'x');
  // A process may write no file beyond this size; the write past it fails with EFBIG.
  constexpr rlim_t LIMIT = 100000;
  struct Case {
    const char* name;
    fs::path target;
    std::function<bool(std::ostream&, std::string*)> write;
    rlim_t sizeLimit;  // RLIM_INFINITY: none
    std::string error;
  };
  const Case cases[] = {
      {"the writer refuses with a reason", path,
       [](std::ostream& out, std::string* why) {
         out << "half";
         *why = "the tree has no mesh";
         return false;
       },
       RLIM_INFINITY, "the tree has no mesh"},
      {"the writer refuses without one", path,
       [](std::ostream& out, std::string*) {
         out << "half";
         return false;
       },
       RLIM_INFINITY, "writing failed"},
      {"the file may not grow", path,
       [&](std::ostream& out, std::string*) {
         out << big;
         return static_cast<bool>(out);
       },
       LIMIT, "cannot write: File too large"},
      {"the file may not grow, the writer goes on", path,
       [&](std::ostream& out, std::string*) {
         for (int i = 0; i < 4; ++i) out.write(big.data(), 40000);
         return true;
       },
       LIMIT, "cannot write: File too large"},
      {"a folder is in the way", folder_ / "taken",
       [](std::ostream& out, std::string*) {
         out << "new";
         return true;
       },
       RLIM_INFINITY, "cannot replace the file: Is a directory"},
      {"no such folder", folder_ / "absent" / "file.txt",
       [](std::ostream& out, std::string*) {
         out << "new";
         return true;
       },
       RLIM_INFINITY, "cannot write: No such file or directory"},
  };
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, old, &error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = std::min(c.sizeLimit, before.rlim_max);
    const auto signal = std::signal(SIGXFSZ, SIG_IGN);  // else the write past it ends us
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    error.clear();
    const bool written = WriteFileAtomically(c.target, c.write, &error);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, signal);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Read(path), old);
    EXPECT_EQ(Names(), (std::vector<std::string>{"file.txt", "taken"}));
    EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "inside"));
  }
}

TEST_F(FilesTest, AWriterThatThrowsLeavesTheOldFileAndNoTemporary) {
  const fs::path path = folder_ / "file.txt";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, "old", &error)) << error;
  const auto throwing = [](std::ostream& out, std::string*) -> bool {
    out << std::string(size_t{1} << 17, 'x');  // some of it on the disk already
    throw std::runtime_error("out of ideas");
  };
  EXPECT_THROW(WriteFileAtomically(path, throwing, &error), std::runtime_error);
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"file.txt"});
}

TEST_F(FilesTest, AFileThatCannotBeReadSaysWhy) {
  fs::create_directories(folder_ / "folder");
  const struct {
    fs::path path;
    const char* error;
  } cases[] = {
      {folder_ / "absent", "cannot read: No such file or directory"},
      {folder_ / "folder", "cannot read: it is a folder"},
      {folder_ / "absent" / "file", "cannot read: No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string bytes = "untouched", error;
    EXPECT_FALSE(ReadFile(c.path, &bytes, &error)) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(bytes, "untouched") << c.path;
  }
}

TEST(FileNames, ExtensionsMatchInAnyCaseOfAsciiLetters) {
  const struct {
    const char* path;
    const char* extension;
    bool matches;
  } cases[] = {
      {"tree.glb", ".glb", true},
      {"tree.GLB", ".glb", true},
      {"a/b.c/tree.Glb", ".glb", true},
      {"tree.glb", ".GLB", true},
      {"tree.glb", "glb", false},
      {"tree.glbx", ".glb", false},
      {"tree.gl", ".glb", false},
      {".glb", ".glb", false},
      {"tree", "", true},
      {"tree.\xC3\xA9", ".\xC3\x89", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasExtension(c.path, c.extension), c.matches) << c.path << " " << c.extension;
  }
}

}  // namespace
}  // namespace host
