// `sylvek build --impostor PREFIX`: the atlas's two PNGs, written with the other outputs or not
// at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

// Width, height and PNG colour type (6 RGBA, 2 RGB) from a PNG's header.
struct PngHeader {
  uint32_t width = 0, height = 0;
  // No PNG has colour type -1, so a header that could not be read fails the colour type checks
  // too.
  int colorType = -1;
};
// Gives the default header for bytes that are too short or lack the signature; 26 is the least
// size because the colour type is byte 25.
PngHeader HeaderOf(const std::string& bytes) {
  PngHeader h;
  if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0) return h;
  // PNG integers are big-endian: bytes 00 00 08 00 give 8 after the third step and 8 << 8 = 2048
  // after the last.
  auto word = [&](size_t at) {
    uint32_t v = 0;
    // Without the cast, a byte of 0x80 or more could sign-extend where char is signed and
    // overwrite the higher bits.
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  h.width = word(16), h.height = word(20), h.colorType = static_cast<uint8_t>(bytes[25]);
  return h;
}

TEST(CommandImpostor, WritesTheAtlasAsTwoPngsBesideTheOtherOutputs) {
  Scratch s;
  const RunResult run = s.Run("build --quiet --leaf builtin --impostor oak -o tree.glb");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(s.OutFiles(),
            (std::vector<std::string>{"oak_color.png", "oak_normal.png", "tree.glb"}));
  const PngHeader color = HeaderOf(ReadBytes(s.out("oak_color.png")));
  const PngHeader normal = HeaderOf(ReadBytes(s.out("oak_normal.png")));
  EXPECT_EQ(color.width, 2048u);
  EXPECT_EQ(color.height, 2048u);
  EXPECT_EQ(color.colorType, 6);
  EXPECT_EQ(normal.width, 2048u);
  EXPECT_EQ(normal.colorType, 2);
}

TEST(CommandImpostor, AnImpostorThatCannotBeWrittenStopsTheRunBeforeAnyFile) {
  Scratch s;
  // The folder blocks only the normal map's name; tree.glb and tree_color.png could still be
  // written, so their absence below shows that nothing was.
  fs::create_directory(s.out("tree_normal.png"));
  const RunResult run = s.Run("build --quiet --leaf builtin -o tree.glb --impostor tree");
  EXPECT_EQ(run.exitCode, 5);
  EXPECT_EQ(run.err, "sylvek: tree: cannot write tree_normal.png: it is a folder\n");
  EXPECT_EQ(s.OutFiles(), std::vector<std::string>{"tree_normal.png"});
  const RunResult missing = s.Run("build --quiet --leaf builtin --impostor nowhere/tree");
  EXPECT_EQ(missing.exitCode, 5);
  EXPECT_EQ(missing.err, "sylvek: nowhere/tree: cannot write: no folder nowhere\n");
}

}  // namespace
}  // namespace command::testing
