// The bytes `sylvek build` writes to glTF files, pinned by a hash: streaming the buffer, or
// making its pieces while it is written, must not change a bit of any file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

struct PinnedFile {
  const char* name;
  std::string args;
  size_t size;
  uint64_t hash;
};

TEST(GlbBytes, FilesKeepTheirBytes) {
  const std::string presets = PRESETS_DIR.string() + "/";
  const PinnedFile cases[] = {
      {"default.glb", "", 802548, 0x046ab1af362d9c55ull},
      {"skin-wind.glb", "--skin --wind", 1184808, 0xfab821345bfa6369ull},
      // Textured bark (tangents), both leaf sources as nodes.
      {"oak.glb", "--preset " + Quote(presets + "oak.json"), 16800024, 0xc041058798d431a3ull},
      {"oak-batched.glb", "--preset " + Quote(presets + "oak.json") + " --gpu-instancing", 6791904,
       0xee9888386163cf24ull},
      // The buffer as base64 text, images beside it.
      {"willow.gltf", "--preset " + Quote(presets + "willow.json"), 36212942,
       0xaa6b40540a1ac55dull},
      {"medium.glb",
       "--set BRANCH_LEVELS=5 --set BRANCH_CHILDREN=5 --set BRANCH_SIDES=16 --set ROOT_ENABLE=true",
       5983644, 0x6ad392ad6445bbc1ull},
  };
  const Scratch s;
  for (const PinnedFile& c : cases) {
    SCOPED_TRACE(c.name);
    MustBuild(s, c.args + " -o " + c.name);
    const std::string bytes = ReadBytes(s.out(c.name));
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(Fnv1a(bytes), c.hash);
  }
}

}  // namespace
}  // namespace command::testing
