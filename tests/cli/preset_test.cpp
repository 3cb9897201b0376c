// Presets end to end: the preset every exported file carries rebuilds the same tree byte for
// byte, and every preset of presets/ builds and renders a preview of the size asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

struct RebuildCase {
  const char* name;
  std::string build;    // the arguments of the first build
  std::string rebuild;  // added to --preset FILE
};

const RebuildCase REBUILD_CASES[] = {
    {"initial", "--leaf builtin", ""},
    {"edited",
     "--preset " + Quote(PRESETS_DIR / "root-plate.json") +
         " --unset BRANCH_WOBBLE --set BRANCH_TILT=30deg --leaf builtin --leaf builtin",
     ""},
    // Values only --unchecked accepts are carried as given ("nan" among them).
    {"unchecked",
     "--leaf builtin --unchecked --set BRANCH_WOBBLE=nan --set BRANCH_LENGTH=-3 --set "
     "LEAF_SEGMENTS=20",
     "--unchecked"},
};

TEST(CommandPreset, EmbeddedPresetRebuildsTheSameDump) {
  Scratch s;
  for (const RebuildCase& c : REBUILD_CASES) {
    SCOPED_TRACE(c.name);
    MustBuild(s, c.build + " -o tree.json -o tree.glb -o tree.gltf -o tree.obj");
    const std::string original = ReadBytes(s.out("tree.json"));
    for (const char* file : {"tree.glb", "tree.gltf", "tree.obj"}) {
      SCOPED_TRACE(file);
      MustBuild(s, "--preset " + std::string(file) + " " + c.rebuild + " -o again.json");
      EXPECT_TRUE(ReadBytes(s.out("again.json")) == original);
    }
  }
}

// Width and height from a PNG's IHDR chunk, or 0 when the file is no PNG.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  auto at = [&](size_t i) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(png[i + k]);
    return v;
  };
  return {at(16), at(20)};
}

TEST(CommandPreset, EveryPresetBuildsWithAPreview) {
  Scratch s;
  const char* views[] = {"front", "side", "top", "three-quarter"};
  int built = 0;
  for (const auto& entry : fs::directory_iterator(PRESETS_DIR)) {
    if (entry.path().extension() != ".json") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const int size = 32 + 8 * built;
    const RunResult run =
        MustBuild(s, "--preset " + Quote(entry.path()) + " --view " + views[built % 4] +
                         " --size " + std::to_string(size) + " -o tree.png --stats");
    const nlohmann::json stats = nlohmann::json::parse(run.out);
    EXPECT_GT(stats["points"], 0);
    EXPECT_GT(stats["polygons"], 0);
    EXPECT_EQ(PngSize(ReadBytes(s.out("tree.png"))),
              std::make_pair(uint32_t(size), uint32_t(size)));
    ++built;
  }
  EXPECT_GE(built, 6);
}

}  // namespace
}  // namespace command::testing
