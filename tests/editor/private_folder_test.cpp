// The server's scratch folder: private, unique names, gone with it.
#include "app/editor/private_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace app {
namespace {

namespace fs = std::filesystem;

// Checks the private folder's life cycle against the real file system. One test creates a folder,
// fills it and drops its owner, which must take the contents along. The next builds a base
// directory of look-alike names and runs the clean-up once over it, so that a single entry
// qualifies for removal. The last runs the same clean-up beside a live folder, which must survive.
TEST(PrivateFolder, IsForThisUserAloneAndGoesWithEverythingInIt) {
  std::string error;
  auto folder = PrivateFolder::Create("test", &error);
  ASSERT_NE(folder, nullptr) << error;
  const fs::path path = folder->path();
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
  const fs::path a = folder->NewFile("upload", ".obj");
  const fs::path b = folder->NewFile("upload", ".obj");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), path);
  std::ofstream(a) << "v 0 0 0\n";
  fs::create_directory(b);
  folder.reset();
  EXPECT_FALSE(fs::exists(path));
}

// A pid no process has: a child's, once it has ended and been waited for.
pid_t GonePid() {
  // The child leaves through _exit, so it runs none of the test process's exit handlers and
  // flushes no copied buffers. Until waitpid collects it, the ended child is a zombie that still
  // holds its pid.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(PrivateFolder, TheFoldersOfGoneProcessesAreRemovedAndNoOthers) {
  const fs::path base =
      fs::temp_directory_path() / ("sylvek-stale-test-" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  const std::string gone = std::to_string(GonePid());
  auto folder = [&](const std::string& name) {
    fs::create_directory(base / name);
    std::ofstream(base / name / "upload-1.obj") << "v 0 0 0\n";
    return base / name;
  };
  // The one entry that must go: right prefix, a pid that is gone, a real directory and no lock on
  // it.
  const fs::path stale = folder("sylvek-serve-" + gone + "-a1B2c3");
  const fs::path alive = folder("sylvek-serve-1-a1B2c3");  // pid 1 runs
  const fs::path mine = folder("sylvek-serve-" + std::to_string(getpid()) + "-a1B2c3");
  const fs::path otherPrefix = folder("sylvek-build-" + gone + "-a1B2c3");
  // Differs from the stale name only by an extra part between the pid and the ending.
  const fs::path notOurs = folder("sylvek-serve-" + gone + "-extra-a1B2c3");
  const fs::path locked = folder("sylvek-serve-" + gone + "-z9Y8x7");
  std::ofstream(base / ("sylvek-serve-" + gone + "-f1l3f1")) << "a file";
  // The link leads to a folder that must stay, so following it would show as a loss there too.
  fs::create_directory_symlink(alive, base / ("sylvek-serve-" + gone + "-l1nk00"));
  // A lock taken by a process that lives on (in another pid namespace, say).
  const int lock = open(locked.c_str(), O_RDONLY | O_DIRECTORY);
  // The lock lasts as long as this descriptor, so it is closed only after the checks.
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);

  RemoveStaleFolders(base, "serve");
  EXPECT_FALSE(fs::exists(stale));
  for (const fs::path& kept : {alive, mine, otherPrefix, notOurs, locked}) {
    EXPECT_TRUE(fs::exists(kept / "upload-1.obj")) << kept;
  }
  EXPECT_TRUE(fs::exists(base / ("sylvek-serve-" + gone + "-f1l3f1")));
  EXPECT_TRUE(fs::is_symlink(base / ("sylvek-serve-" + gone + "-l1nk00")));
  close(lock);
  fs::remove_all(base);
}

TEST(PrivateFolder, ItsNameTellsItsProcess) {
  std::string error;
  auto folder = PrivateFolder::Create("test", &error);
  ASSERT_NE(folder, nullptr) << error;
  const std::string name = folder->path().filename().string();
  EXPECT_TRUE(name.starts_with("sylvek-test-" + std::to_string(getpid()) + "-")) << name;
  // Held by this process: another's clean-up leaves it.
  RemoveStaleFolders(folder->path().parent_path(), "test");
  EXPECT_TRUE(fs::exists(folder->path()));
}

}  // namespace
}  // namespace app
