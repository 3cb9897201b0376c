// The server's scratch folder: private, unique names, gone with it.
#include "app/editor/private_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace app {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace app
