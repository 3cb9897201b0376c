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
      {"default.glb", "", 707764, 0xa8efe7a987e1e0ddull},
      {"skin-wind.glb", "--skin --wind", 1090020, 0xf2e8a83ba8171386ull},
      // Textured bark, both leaf sources as nodes; with its tangents.
      {"oak.glb", "--preset " + Quote(presets + "oak.json"), 15598820, 0x36f5cb0d01b1b703ull},
      {"oak-tangents.glb", "--preset " + Quote(presets + "oak.json") + " --tangents", 16800024,
       0xc041058798d431a3ull},
      {"oak-batched.glb", "--preset " + Quote(presets + "oak.json") + " --gpu-instancing", 5590696,
       0xa2446697f12642b7ull},
      // The buffer as base64 text, images beside it.
      {"willow.gltf", "--preset " + Quote(presets + "willow.json"), 32102792,
       0x80341e5ab679c548ull},
      {"medium.glb",
       "--set BRANCH_LEVELS=5 --set BRANCH_CHILDREN=5 --set BRANCH_SIDES=16 --set ROOT_ENABLE=true",
       4515000, 0x83a68f8b4612f55cull},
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
