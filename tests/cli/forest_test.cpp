// `sylvek forest` run as a user runs it: the stand's trees are the trees `build` makes, the file
// grows with the distinct trees and not the placements, the tiles make the forest, and bad
// forest files and arguments are refused by name.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "tests/cli/command_fixture.h"
#include "tests/export/gltf_reader.h"

namespace command::testing {
namespace {

// A small stand of the quick presets; `extra` adds fields ("\"gpuInstancing\": true, ").
std::string ForestText(int count, const std::string& extra = "", int lastSeed = 0) {
  return R"({"seed": 4, "area": [40, 30], "count": )" + std::to_string(count) +
         R"(, "spacing": 1.5, "scaleJitter": 0.2, )" + extra + R"("species": [{"preset": ")" +
         (PRESETS_DIR / "bonsai.json").string() + R"(", "weight": 2, "seeds": [0, )" +
         std::to_string(lastSeed) + R"(]}, {"preset": ")" +
         (PRESETS_DIR / "root-plate.json").string() + R"("}]})";
}

// The bytes of accessor `index`, tightly packed as we write them.
std::string AccessorBytes(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& accessor = model.accessors[index];
  const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
  const auto* data = model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset;
  return std::string(reinterpret_cast<const char*>(data), view.byteLength);
}

// Every vertex attribute's and the indices' bytes of the mesh named `name`.
std::map<std::string, std::string> MeshBytes(const tinygltf::Model& model,
                                             const std::string& name) {
  std::map<std::string, std::string> bytes;
  for (const tinygltf::Mesh& mesh : model.meshes) {
    if (mesh.name != name) continue;
    const tinygltf::Primitive& primitive = mesh.primitives.at(0);
    for (const auto& [attribute, accessor] : primitive.attributes) {
      bytes[attribute] = AccessorBytes(model, accessor);
    }
    bytes["indices"] = AccessorBytes(model, primitive.indices);
  }
  return bytes;
}

// The leaf batch's TRANSLATION, ROTATION and SCALE bytes of the first node showing mesh `mesh`.
std::map<std::string, std::string> BatchBytes(const tinygltf::Model& model, int mesh) {
  std::map<std::string, std::string> bytes;
  for (const tinygltf::Node& node : model.nodes) {
    if (node.mesh != mesh || !node.extensions.count("EXT_mesh_gpu_instancing")) continue;
    const tinygltf::Value& attributes =
        node.extensions.at("EXT_mesh_gpu_instancing").Get("attributes");
    for (const char* key : {"TRANSLATION", "ROTATION", "SCALE"}) {
      bytes[key] = AccessorBytes(model, attributes.Get(key).GetNumberAsInt());
    }
    break;
  }
  return bytes;
}

int MeshNamed(const tinygltf::Model& model, const std::string& name) {
  for (size_t i = 0; i < model.meshes.size(); ++i) {
    if (model.meshes[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// The scene's roots, the placements, by name with their translation.
std::map<std::string, std::vector<double>> Placements(const tinygltf::Model& model) {
  std::map<std::string, std::vector<double>> placed;
  for (int root : model.scenes.at(0).nodes) {
    placed[model.nodes[root].name] = model.nodes[root].translation;
  }
  return placed;
}

// A .glb's JSON and binary chunks.
std::pair<nlohmann::json, std::string> GlbChunks(const fs::path& file) {
  const std::string bytes = ReadBytes(file);
  uint32_t jsonSize = 0, binSize = 0;
  std::memcpy(&jsonSize, bytes.data() + 12, 4);
  std::memcpy(&binSize, bytes.data() + 20 + jsonSize, 4);
  return {nlohmann::json::parse(bytes.substr(20, jsonSize)), bytes.substr(28 + jsonSize, binSize)};
}

bool ModuleHasVariationSeed(const Scratch& scratch) {
  return scratch.Run("params --json").out.find("\"VARIATION_SEED\"") != std::string::npos;
}

// The bark, the leaf mesh and the leaves' places of a forest tree are those of the same preset
// and seed built alone.
TEST(Forest, TreesAreTheTreesBuildMakes) {
  Scratch scratch;
  std::vector<int> seeds = {0};
  if (ModuleHasVariationSeed(scratch)) seeds.push_back(3);
  const fs::path forest = scratch.Write("f.json", ForestText(12, "", seeds.back()));
  ASSERT_EQ(scratch.Run("forest " + Quote(forest) + " -o f.glb --quiet").exitCode, 0);
  const tinygltf::Model stand = gltf_reader::LoadGltf(scratch.out("f.glb"));
  for (int seed : seeds) {
    const std::string name = "bonsai_s" + std::to_string(seed);
    if (MeshNamed(stand, name) < 0) continue;  // not drawn for this stand
    // Seed 0 is the preset's own tree, with or without the parameter.
    const std::string set = seed ? " --set VARIATION_SEED=" + std::to_string(seed) : "";
    MustBuild(scratch, "--preset " + Quote(PRESETS_DIR / "bonsai.json") + set +
                           " --gpu-instancing -o b.glb --quiet");
    const tinygltf::Model alone = gltf_reader::LoadGltf(scratch.out("b.glb"));
    EXPECT_EQ(MeshBytes(stand, name), MeshBytes(alone, alone.meshes.at(0).name)) << name;
    EXPECT_EQ(MeshBytes(stand, name + "_leaves1"), MeshBytes(alone, alone.meshes.at(1).name));
    const std::map<std::string, std::string> leaves =
        BatchBytes(stand, MeshNamed(stand, name + "_leaves1"));
    EXPECT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves, BatchBytes(alone, 1)) << name;
  }
}

// Same forest file, same bytes; and what we write passes the Khronos validator, in each form.
TEST(Forest, SameFileSameBytesAndTheValidatorAgrees) {
  Scratch scratch;
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"nodes.glb", ""},
      {"batched.glb", R"("gpuInstancing": true, )"},
      {"merged.gltf", R"("mergeLeaves": true, "textures": false, )"},
      {"levels.glb", R"("lod": 2, )"}};
  for (const auto& [name, extra] : forms) {
    const fs::path forest = scratch.Write(name + ".json", ForestText(10, extra));
    ASSERT_EQ(scratch.Run("forest " + Quote(forest) + " -o " + name + " --quiet").exitCode, 0)
        << name;
    if (name == "nodes.glb") {
      // Synced to the disk or not, the same file.
      ASSERT_EQ(scratch.Run("forest " + Quote(forest) + " -o again.glb --quiet --sync").exitCode,
                0);
      EXPECT_EQ(ReadBytes(scratch.out(name)), ReadBytes(scratch.out("again.glb")));
    }
    if (ValidatorInstalled()) {
      EXPECT_EQ(ValidatorComplaint(scratch.out(name), scratch.path()), "") << name;
    }
  }
  const tinygltf::Model levels = gltf_reader::LoadGltf(scratch.out("levels.glb"));
  EXPECT_EQ(levels.scenes.at(0).nodes.size(), 10u);
  EXPECT_TRUE(levels.nodes.at(levels.scenes[0].nodes[0]).extensions.count("MSFT_lod"));
}

// Twice the placements of the same distinct trees: the meshes, materials and buffer stay byte
// for byte; only the nodes and the scene's list grow.
TEST(Forest, FileGrowsWithTheDistinctTreesNotThePlacements) {
  Scratch scratch;
  const fs::path few = scratch.Write("few.json", ForestText(20));
  const fs::path many = scratch.Write("many.json", ForestText(40));
  ASSERT_EQ(scratch.Run("forest " + Quote(few) + " -o few.glb --quiet").exitCode, 0);
  ASSERT_EQ(scratch.Run("forest " + Quote(many) + " -o many.glb --quiet").exitCode, 0);
  auto [fewJson, fewBin] = GlbChunks(scratch.out("few.glb"));
  auto [manyJson, manyBin] = GlbChunks(scratch.out("many.glb"));
  EXPECT_EQ(fewBin, manyBin);
  EXPECT_EQ(manyJson["scenes"][0]["nodes"].size(), 40u);
  const size_t fewNodes = fewJson["nodes"].size(), manyNodes = manyJson["nodes"].size();
  EXPECT_EQ(manyNodes, 2 * fewNodes);
  for (auto* json : {&fewJson, &manyJson}) {
    json->erase("nodes");
    json->erase("scenes");
  }
  EXPECT_EQ(fewJson, manyJson);
}

// The tiles' manifests, each built as an array task would, give the forest's placements: each
// once, where the whole forest has it.
TEST(Forest, TilesMakeTheWholeForest) {
  Scratch scratch;
  const fs::path forest = scratch.Write("f.json", ForestText(60));
  ASSERT_EQ(scratch.Run("forest " + Quote(forest) + " -o whole.glb --quiet").exitCode, 0);
  fs::create_directories(scratch.out("tiles"));
  ASSERT_EQ(scratch.Run("forest " + Quote(forest) + " --tiles 4 --out tiles --quiet").exitCode, 0);
  std::map<std::string, std::vector<double>> joined;
  size_t owned = 0;
  for (int k = 0; k < 4; ++k) {
    const fs::path manifest = scratch.out("tiles/tile-" + std::to_string(k) + ".json");
    ASSERT_TRUE(fs::exists(manifest));
    owned += ReadJson(manifest)["placements"].get<size_t>();
    ASSERT_EQ(scratch.Run("forest " + Quote(manifest) + " --quiet").exitCode, 0) << k;
    const fs::path tile = scratch.out("tiles/tile-" + std::to_string(k) + ".glb");
    for (const auto& [name, at] : Placements(gltf_reader::LoadGltf(tile))) {
      EXPECT_TRUE(joined.emplace(name, at).second) << name << " in two tiles";
    }
  }
  EXPECT_EQ(owned, 60u);
  EXPECT_EQ(joined, Placements(gltf_reader::LoadGltf(scratch.out("whole.glb"))));
}

// The width and height in a PNG's header.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
  EXPECT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  if (png.size() < 24) return {};
  uint32_t width = 0, height = 0;
  std::memcpy(&width, png.data() + 16, 4);
  std::memcpy(&height, png.data() + 20, 4);
  return {__builtin_bswap32(width), __builtin_bswap32(height)};
}

TEST(Forest, WritesAPlanFromAbove) {
  Scratch scratch;
  const fs::path forest = scratch.Write("f.json", ForestText(30));
  const std::string run = "forest " + Quote(forest) + " -o top.png --view top --size 200 --quiet";
  ASSERT_EQ(scratch.Run(run).exitCode, 0);
  // The longer side is the 40 m one; 30 m is 150 pixels.
  EXPECT_EQ(PngSize(ReadBytes(scratch.out("top.png"))), std::pair(200u, 150u));
}

TEST(Forest, WritesTheSameRayTracedPictureTwiceAndItShowsTheTrees) {
  Scratch scratch;
  auto picture = [&scratch](int count, const std::string& name) {
    const fs::path forest = scratch.Write("f.json", ForestText(count));
    const std::string run = "forest " + Quote(forest) + " -o " + name + " --size 160 --quiet";
    EXPECT_EQ(scratch.Run(run).exitCode, 0);
    return ReadBytes(scratch.out(name));
  };
  const std::string many = picture(30, "a.png");
  EXPECT_EQ(PngSize(many), std::pair(160u, 100u));
  EXPECT_EQ(picture(30, "b.png"), many);
  EXPECT_NE(picture(1, "c.png"), many);
}

struct Refusal {
  std::string forest;  // the file's text; empty: the good one
  std::string args;
  int exitCode;
  std::string message;
};

TEST(Forest, RefusesBadInputByName) {
  Scratch scratch;
  const std::string missing =
      R"({"area": [10, 10], "count": 2, "species": [{"preset": "nowhere.json"}]})";
  const std::string notPreset = R"({"area": [10, 10], "count": 2, "species": [{"preset": ")" +
                                (PRESETS_DIR / "bonsai.json").string() +
                                R"("}, {"preset": "f.json"}]})";
  const std::vector<Refusal> cases = {
      {missing, "-o f.glb", 3, "f.json: species[0].preset: "},
      {notPreset, "-o f.glb", 3, "f.json: species[1].preset: "},
      {R"({"area": [10, 0], "count": 2, "species": [{"preset": "a.json"}]})", "-o f.glb", 3,
       "f.json:1:15: area[1]: is 0; must be above 0 m"},
      {"", "", 2, "--output: give a .glb, .gltf or .png to write"},
      {"", "-o f.obj", 2, "f.obj: a forest is written to .glb, .gltf or .png"},
      {"", "--tile 1 -o f.glb", 2, "--tile: needs --tiles N"},
      {"", "--tiles 4 --tile 4 -o f.glb", 2, "--tile: 4 is not a tile of 4; use 0 to 3"},
      {"", "--tiles 4 -o f.glb", 2, "--tiles: writes manifests into --out"},
      {"", "--view side -o f.png", 2, "--view: \"side\" is not three-quarter or top"},
  };
  for (const Refusal& c : cases) {
    const fs::path forest = scratch.Write("f.json", c.forest.empty() ? ForestText(5) : c.forest);
    const RunResult run = scratch.Run("forest " + Quote(forest) + " " + c.args + " --quiet");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(scratch.OutFiles(), std::vector<std::string>{}) << c.args;
  }
}

}  // namespace
}  // namespace command::testing
