// A plain build maps only the libraries it uses: the loader's cost at start is most of a small
// tree's run, so the image codecs, the renderer and the mesh codec wait for their first use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  std::vector<std::string> optional = {"libmeshoptimizer", "libtinyobjloader", "libpng", "libz.",
                                       "libtiff"};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Sanitized builds link Embree as usual: its thread library's workers cannot come by dlopen.
  optional.push_back("libembree");
#endif
  for (const std::string& library : optional) {
    EXPECT_EQ(run.err.find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace command::testing
