// The dump `sylvek build` writes: the Initial tree with one built-in leaf, numbers that read
// back to the same bits, and the same bytes on every run.
#include <gtest/gtest.h>

#include <charconv>
#include <utility>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

using nlohmann::json;

TEST(CommandDump, InitialTreeWithTheBuiltinLeaf) {
  Scratch s;
  const RunResult run = MustBuild(s, "--leaf builtin -o tree.json --stats");
  const json dump = ReadJson(s.out("tree.json"));
  EXPECT_EQ(dump["format"], "sylvek-dump/1");
  const json& children = dump["output"]["children"];
  ASSERT_EQ(children.size(), 65u);
  const json& mesh = children[0];
  EXPECT_EQ(mesh["type"], "polygon");
  EXPECT_EQ(mesh["name"], "Sylvek");
  EXPECT_EQ(mesh["points"].size(), 4544u);
  EXPECT_EQ(mesh["polygons"].size(), 3904u);
  EXPECT_EQ(mesh["uvw"].size(), 3904u);
  EXPECT_TRUE(mesh["phong"].is_object());
  for (size_t i = 1; i < children.size(); ++i) {
    EXPECT_EQ(children[i]["type"], "instance") << i;
    EXPECT_EQ(children[i]["name"], "Instance1") << i;
    EXPECT_EQ(children[i]["source"], 0) << i;
  }
  const json& container = dump["container"];
  for (const char* id : {"999", "3000", "3001"}) EXPECT_TRUE(container.contains(id)) << id;

  const json stats = json::parse(run.out);
  EXPECT_EQ(stats["points"], 4544);
  EXPECT_EQ(stats["polygons"], 3904);
  EXPECT_EQ(stats["instances"], 64);
  // --stats and the dump give the same bounds, to the last bit.
  const std::string text = ReadBytes(s.out("tree.json"));
  for (const auto& [key, name] : {std::pair{"\"3000\":", "min"}, {"\"3001\":", "max"}}) {
    const std::vector<double> bound = DumpVector(text, key);
    ASSERT_EQ(bound.size(), 3u) << key;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(Bits(bound[k]), Bits(stats["bounds"][name][k].get<double>())) << name << k;
    }
  }
}

TEST(CommandDump, EveryRunWritesTheSameBytes) {
  Scratch s;
  fs::create_directory(s.out("again"));
  MustBuild(s, "--leaf builtin -o tree.json -o tree.glb -o tree.obj -o copy.json");
  MustBuild(s, "--leaf builtin -o again/tree.json -o again/tree.glb -o again/tree.obj");
  const std::string dump = ReadBytes(s.out("tree.json"));
  ASSERT_FALSE(dump.empty());
  EXPECT_TRUE(dump == ReadBytes(s.out("copy.json")));
  for (const char* file : {"tree.json", "tree.glb", "tree.obj", "tree.mtl"}) {
    EXPECT_TRUE(ReadBytes(s.out(file)) == ReadBytes(s.out("again") / file)) << file;
  }
}

// Each number outside strings reads back to a double that prints as the same text: the
// shortest form that round-trips, so the file holds every bit and nothing more.
TEST(CommandDump, EveryNumberIsInShortestRoundTripForm) {
  Scratch s;
  MustBuild(s, "--preset " + Quote(PRESETS_DIR / "root-plate.json") + " -o tree.json");
  const std::string text = ReadBytes(s.out("tree.json"));
  size_t numbers = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      inString = c != '"';
      continue;
    }
    if (c == '"') inString = true;
    if (c != '-' && (c < '0' || c > '9')) continue;
    const size_t end = text.find_first_not_of("0123456789+-.eE", i);
    const std::string token = text.substr(i, end - i);
    double value = 0;
    const auto read = std::from_chars(token.data(), token.data() + token.size(), value);
    ASSERT_EQ(read.ptr, token.data() + token.size()) << token << " at " << i;
    char shortest[32];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, value);
    ASSERT_EQ(std::string(shortest, written.ptr), token) << "at " << i;
    ++numbers;
    i = end - 1;
  }
  EXPECT_GT(numbers, 100000u);
}

}  // namespace
}  // namespace command::testing
