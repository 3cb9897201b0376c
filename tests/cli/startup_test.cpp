// A plain build maps only the libraries it uses: the loader's cost at start is most of a small
// tree's run, so the image codecs, the renderer and the mesh codec wait for their first use.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

TEST(CommandStartup, APlainBuildFromCachedTexturesLoadsNoOptionalLibrary) {
  Scratch scratch;
  // The first run may make and cache the bark's images, which needs libpng.
  ASSERT_EQ(scratch.Run("build -o tree.glb").exitCode, 0);
  const RunResult run = scratch.RunWith("export LD_DEBUG=libs", "build -o tree.glb");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ASSERT_NE(run.err.find("libstdc++"), std::string::npos) << "the loader printed nothing";
  for (const char* library :
       {"libmeshoptimizer", "libtinyobjloader", "libpng", "libz.", "libtiff", "libembree"}) {
    EXPECT_EQ(run.err.find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace command::testing
