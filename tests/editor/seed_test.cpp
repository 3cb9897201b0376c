// A variation seed grows one tree wherever it is given: `sylvek build --seed`, a preset in
// `sylvek batch` and the editor's /api/build write the same glb, bit for bit; other seeds grow
// other trees.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "tests/editor/serve_fixture.h"

namespace serve::testing {
namespace {

using nlohmann::json;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What follows a glb's JSON chunk: its binary chunk, the tree's geometry.
std::string BinChunk(const std::string& glb) {
  uint32_t length = 0;
  if (glb.size() < 20) return {};
  std::memcpy(&length, glb.data() + 12, 4);
  return glb.substr(std::min<size_t>(glb.size(), 20 + size_t{length}));
}

json WithoutAsset(json gltf) {
  gltf.erase("asset");
  return gltf;
}

// Runs the command with `args` (shell text) from `folder`; its exit code.
int Command(const fs::path& folder, const std::string& args) {
  const std::string line =
      "cd '" + folder.string() + "' && '" + SYLVEK_COMMAND + "' " + args + " > command.log 2>&1";
  return WEXITSTATUS(std::system(line.c_str()));
}

// The editor's preview is a glb in centimetres with wind data; the command writes it so with
// --unit cm --wind.
constexpr const char* AS_THE_EDITOR = "--quiet --unit cm --wind";

TEST(Seed, GrowsOneTreeInBuildBatchAndTheEditorAndOthersGrowOthers) {
  Editor editor;
  const fs::path folder = ScratchRoot() / "seed";
  fs::create_directories(folder);
  WriteFile(folder / "unseeded.json", SmallPreset().dump());
  std::map<int64_t, std::string> trees;
  for (const int64_t seed : {int64_t{0}, int64_t{1}, int64_t{-7}, int64_t{INT32_MAX}}) {
    SCOPED_TRACE(seed);
    const std::string name = "seed" + std::to_string(seed);
    const json preset = SmallPreset({{"VARIATION_SEED", seed}});
    WriteFile(folder / (name + ".json"), preset.dump());
    ASSERT_EQ(
        Command(folder, std::string("build ") + AS_THE_EDITOR + " --preset unseeded.json --seed " +
                            std::to_string(seed) + " -o " + name + "-build.glb"),
        0)
        << ReadAll(folder / "command.log");
    ASSERT_EQ(Command(folder, std::string("batch ") + AS_THE_EDITOR + " --out batch --format glb " +
                                  name + ".json"),
              0)
        << ReadAll(folder / "command.log");
    const auto answer = editor.Client().Post("/api/build", BuildBody(preset), "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const std::string built = ReadAll(folder / (name + "-build.glb"));
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(built == ReadAll(folder / "batch" / (name + ".glb")));
    // The editor's embedded preset keeps the preset's own unit, the file is in cm all the same.
    EXPECT_TRUE(BinChunk(built) == BinChunk(answer->body));
    EXPECT_EQ(WithoutAsset(GlbJson(built)), WithoutAsset(GlbJson(answer->body)));
    trees[seed] = built;
  }
  // The embedded presets differ by the seed alone, so compare the trees' binary chunks.
  std::set<std::string> chunks;
  for (const auto& [seed, glb] : trees) chunks.insert(BinChunk(glb));
  EXPECT_EQ(chunks.size(), trees.size()) << "two seeds grew the same tree";
}

}  // namespace
}  // namespace serve::testing
