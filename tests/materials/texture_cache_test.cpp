// Tests of the texture cache: a texture made once is read back by the next run, and a cache
// that cannot be used only costs the making.
#include "app/materials/texture_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/materials/scratch_folder.h"

namespace app {
namespace {

class TextureCache : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  }
  // `key` through the cache, counting the times it is made.
  std::string Get(const std::string& key, const std::string& made) {
    return std::string(CachedTexture(key, [&] {
                         ++makes;
                         return made;
                       }).view());
  }
  int makes = 0;
};

TEST_F(TextureCache, ATextureMadeOnceIsReadBackAfter) {
  EXPECT_EQ(Get("bark_color-0-1-2-3", "first"), "first");
  EXPECT_EQ(Get("bark_color-0-1-2-3", "second"), "first");
  EXPECT_EQ(Get("bark_normal-0-1-2-3", "other"), "other");
  EXPECT_EQ(makes, 2);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "sylvek")) {
    EXPECT_TRUE(entry.path().filename().string().starts_with("bark_")) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 2);
}

// Another build's copy written today stays (two builds in use would otherwise remove each
// other's on every run); one written two days ago goes once this build keeps its own.
TEST_F(TextureCache, OtherBuildsCopiesGoOnceADayOld) {
  namespace fs = std::filesystem;
  const fs::path cache = folder / "sylvek";
  fs::create_directories(cache);
  const std::string otherBuild(40, 'f');
  const fs::path recent = cache / ("bark_orm-0-1-2-3-" + otherBuild);
  const fs::path old = cache / ("bark_color-0-1-2-3-" + otherBuild);
  std::ofstream(recent) << "recent";
  std::ofstream(old) << "old";
  fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(48));
  Get("bark_orm-0-1-2-3", "orm");
  Get("bark_color-0-1-2-3", "color");
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_FALSE(fs::exists(old));
}

TEST_F(TextureCache, AnEmptyOrUnusableCacheMakesTheTexture) {
  EXPECT_EQ(Get("leaf_color-1", "leaf"), "leaf");
  for (const auto& entry : std::filesystem::directory_iterator(folder / "sylvek")) {
    std::ofstream(entry.path(), std::ios::trunc).flush();  // cut short by a power cut
  }
  EXPECT_EQ(Get("leaf_color-1", "again"), "again");
  for (const auto& entry : std::filesystem::directory_iterator(folder / "sylvek")) {
    std::fstream damaged(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekp(2);
    damaged.put('X');  // a copy damaged on the disk is made again, not handed on
  }
  EXPECT_EQ(Get("leaf_color-1", "anew"), "anew");
  std::ofstream(folder / "a file") << "not a folder";
  setenv("XDG_CACHE_HOME", (folder / "a file").c_str(), 1);
  EXPECT_EQ(Get("leaf_color-1", "made"), "made");
  EXPECT_EQ(Get("leaf_color-1", "made again"), "made again");
  EXPECT_EQ(makes, 5);
}

}  // namespace
}  // namespace app
