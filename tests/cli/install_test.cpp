// An installed command carries what it needs: installed into one folder and then moved to
// another, it still finds its plug-in, resources, presets and page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

// Runs shell text, its output into `log`; the exit code.
int Shell(const std::string& text, const fs::path& log) {
  const int status = std::system((text + " > " + Quote(log) + " 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Install, MovedInstallationFindsItsPluginsPresetsAndPage) {
  Scratch scratch;
  const fs::path installed = scratch.path() / "installed", moved = scratch.path() / "moved";
  const fs::path log = scratch.path() / "log.txt";
  ASSERT_EQ(Shell(Quote(SYLVEK_CMAKE) + " --install " + Quote(SYLVEK_BINARY_DIR) + " --prefix " +
                      Quote(installed),
                  log),
            0)
      << ReadBytes(log);
  fs::rename(installed, moved);
  const std::string sylvek = Quote(moved / "bin" / "sylvek");

  const fs::path tree = scratch.out("tree.glb");
  ASSERT_EQ(Shell(sylvek + " build --leaf builtin --preset " +
                      Quote(moved / "share/sylvek/presets/oak.json") + " -o " + Quote(tree),
                  log),
            0)
      << ReadBytes(log);
  EXPECT_GT(fs::file_size(tree), 0u);
  ASSERT_EQ(Shell(sylvek + " params", log), 0) << ReadBytes(log);
  EXPECT_NE(ReadBytes(log).find("BRANCH_LEVELS"), std::string::npos);

  // The page is built by npm before the suite runs; a tree without it installs no page.
  if (!fs::exists(SOURCE_DIR / "web" / "dist" / "index.html")) return;
  // It serves until stopped: a second is enough to print its address.
  Shell("timeout 1 " + sylvek + " serve --port 0", log);
  EXPECT_NE(ReadBytes(log).find("Sylvek editor: http://127.0.0.1:"), std::string::npos)
      << ReadBytes(log);
}

}  // namespace
}  // namespace command::testing
