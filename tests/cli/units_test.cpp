// Units end to end: files are written in metres unless --unit or the preset says otherwise,
// record the unit they are in, rebuild the same tree whatever it is, and leaf files come in
// their own unit (glTF metres, OBJ the output's).
#include <gtest/gtest.h>

#include <string>

#include "host/base64.h"
#include "tests/cli/command_fixture.h"
#include "tests/export/gltf_reader.h"

namespace command::testing {
namespace {

using gltf_reader::LoadGltf;

// The units tried, with the factor from the host's centimetres, computed as the command does.
struct UnitCase {
  const char* name;
  // The number in a file is the host's length times this factor: a height of 290.9 cm becomes
  // 290.9 × 0.01 / 0.3048 ≈ 9.544 in feet.
  double perHostUnit;
};
// The factors stay written as divisions because the height is compared exactly after rounding to
// float. A shortened decimal such as 0.0328 for feet would fail that comparison.
const UnitCase UNITS[] = {
    {"cm", 1.0},
    {"m", 0.01 / 1.0},
    {"ft", 0.01 / 0.3048},
};

// The result points into `model`, which must outlive it. Just the first primitive is looked at.
// When no mesh has the name, the failure is recorded and an empty accessor is returned; its bounds
// hold nothing, so a caller's `at` throws instead of reading past the end.
const tinygltf::Accessor& MeshPositions(const tinygltf::Model& model, const std::string& mesh) {
  for (const tinygltf::Mesh& m : model.meshes) {
    if (m.name == mesh) return model.accessors[m.primitives.at(0).attributes.at("POSITION")];
  }
  ADD_FAILURE() << "no mesh " << mesh << " among " << model.meshes.size();
  static const tinygltf::Accessor none;
  return none;
}

std::string UnitOf(const tinygltf::Model& model) {
  return model.asset.extras.Get("sylvekUnit").Get<std::string>();
}

TEST(CommandUnits, TheDefaultTreeIsItsRealSizeInEachUnit) {
  Scratch s;
  // One run writes both files, so the dump in the host's centimetres and the metre file describe
  // the same tree.
  MustBuild(s, "--leaf builtin -o tree.json -o default.glb");
  const std::vector<double> max = DumpVector(ReadBytes(s.out("tree.json")), "\"3001\":");
  ASSERT_EQ(max.size(), 3u);
  EXPECT_NEAR(max[1], 290.9, 0.05);  // centimetres in the host
  const tinygltf::Model metres = LoadGltf(s.out("default.glb"));
  EXPECT_EQ(UnitOf(metres), "m");
  // The tolerance is the one used for the dump, carried into metres: 0.05 cm is 0.0005 m.
  EXPECT_NEAR(MeshPositions(metres, "Sylvek").maxValues.at(1), 2.909, 0.0005);
  for (const UnitCase& unit : UNITS) {
    SCOPED_TRACE(unit.name);
    MustBuild(s, std::string("--leaf builtin --unit ") + unit.name + " -o tree.glb -o tree.obj");
    const tinygltf::Model model = LoadGltf(s.out("tree.glb"));
    EXPECT_EQ(UnitOf(model), unit.name);
    // Scaled in double, rounded once to float.
    const float height = static_cast<float>(max[1] * unit.perHostUnit);
    // tinygltf holds accessor bounds as doubles. Casting back to float recovers the value that was
    // stored, so equality can be exact.
    EXPECT_EQ(static_cast<float>(MeshPositions(model, "Sylvek").maxValues.at(1)), height);
    const std::string obj = ReadBytes(s.out("tree.obj"));
    // The line breaks on both sides make this match a whole line; without the last one, "# unit:
    // m" would also be found in a file marked "mm".
    EXPECT_NE(obj.find("\n# unit: " + std::string(unit.name) + "\n"), std::string::npos);
  }
}

TEST(CommandUnits, AFilesEmbeddedPresetRebuildsTheSameTreeInItsUnit) {
  Scratch s;
  MustBuild(s, "--leaf builtin -o tree.json");
  // This dump is made without `--unit`. Each rebuild below has to equal it byte for byte, so
  // writing a tree in feet and reading its preset back must not disturb any dumped value.
  const std::string original = ReadBytes(s.out("tree.json"));
  for (const UnitCase& unit : UNITS) {
    SCOPED_TRACE(unit.name);
    MustBuild(s, std::string("--leaf builtin --unit ") + unit.name +
                     " -o tree.glb -o tree.gltf -o tree.obj");
    for (const char* file : {"tree.glb", "tree.gltf", "tree.obj"}) {
      SCOPED_TRACE(file);
      // Neither `--leaf` nor `--unit` is given here, so the leaf and the unit can come only from
      // the preset inside the file.
      MustBuild(s, "--preset " + std::string(file) + " -o again.json -o again.glb");
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole dumps.
      EXPECT_TRUE(ReadBytes(s.out("again.json")) == original);
      // The preset carries the unit its file was written in.
      EXPECT_EQ(UnitOf(LoadGltf(s.out("again.glb"))), unit.name);
    }
  }
}

TEST(CommandUnits, TheUnitIsTheCommandsElseThePresetsElseMetres) {
  Scratch s;
  // The preset sets nothing but the unit; the rest of the build runs on defaults.
  const std::string preset = Quote(s.Write("feet.json", R"({"unit": "ft"})"));
  // Each case adds one source of the unit: none gives metres, the preset alone gives feet, and an
  // option beside the preset's feet wins with millimetres.
  const struct {
    std::string args;
    const char* unit;
  } cases[] = {
      {"", "m"},
      {"--preset " + preset, "ft"},
      {"--preset " + preset + " --unit mm", "mm"},
      {"--unit in", "in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    MustBuild(s, c.args + " -o tree.glb");
    EXPECT_EQ(UnitOf(LoadGltf(s.out("tree.glb"))), c.unit);
  }
}

TEST(CommandUnits, AnUnknownUnitIsRefusedWithTheChoices) {
  Scratch s;
  const std::string preset = Quote(s.Write("km.json", R"({"unit": "km"})"));
  const std::string choices = "use one of cm, m, mm, in, ft";
  // A bad option exits with 2, bad content in a preset with 3. Names are case-sensitive, so "M" is
  // refused. In the batch case both the option (yd) and the preset (km) are wrong, and the one
  // line expected is about the option.
  const struct {
    std::string args;
    int code;
    std::string line;
  } cases[] = {
      {"build --unit km -o tree.glb", 2, "sylvek: --unit: \"km\" is not a length unit; " + choices},
      {"build --unit M -o tree.glb", 2, "sylvek: --unit: \"M\" is not a length unit; " + choices},
      {"build --preset " + preset + " -o tree.glb", 3,
       "sylvek: " + (s.path() / "km.json").string() + ": \"unit\" is \"km\"; " + choices},
      {"batch --unit yd --format glb --out . " + preset, 2,
       "sylvek: --unit: \"yd\" is not a length unit; " + choices},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult result = s.Run(c.args);
    EXPECT_EQ(result.exitCode, c.code);
    EXPECT_EQ(result.ErrorLines(), std::vector<std::string>{c.line});
    // The refusal has to come before any output is created, not after a partial write.
    EXPECT_TRUE(s.OutFiles().empty());
  }
}

// A leaf 5 cm long and 2 cm wide: in metres as glTF, in centimetres as OBJ.
std::string GltfLeaf() {
  std::string bytes;
  // Nine floats of 4 bytes make the 36 bytes declared as `byteLength` below. They are copied as
  // they lie in memory, which matches glTF on a little-endian machine.
  for (float f : {0.f, 0.f, 0.f, 0.02f, 0.f, 0.f, 0.f, 0.05f, 0.f}) {
    bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
  }
  std::string base64;
  host::AppendBase64(bytes.data(), bytes.size(), base64);
  return R"({"asset": {"version": "2.0"},
    "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,)" +
         base64 + R"("}],
    "bufferViews": [{"buffer": 0, "byteLength": 36}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}],
    "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})";
}

TEST(CommandUnits, LeafFilesComeInTheirUnit) {
  Scratch s;
  const std::string gltf = Quote(s.Write("leaf.gltf", GltfLeaf()));
  const std::string obj = Quote(s.Write("leaf.obj", "v 0 0 0\nv 2 0 0\nv 0 5 0\nf 1 2 3\n"));
  // `--unit cm` also sets how the OBJ is read: its 2 stays 2 cm, while the glTF's 0.02 m is scaled
  // by 100 to the same width.
  MustBuild(s, "--leaf " + gltf + " --unit cm -o gltf.glb");
  MustBuild(s, "--leaf " + obj + " --unit cm -o obj.glb");
  // The same leaf in metres: the OBJ read in the output's unit.
  const std::string metres =
      Quote(s.Write("metres.obj", "v 0 0 0\nv 0.02 0 0\nv 0 0.05 0\nf 1 2 3\n"));
  MustBuild(s, "--leaf " + metres + " -o metres.glb");
  for (const char* file : {"gltf.glb", "obj.glb"}) {
    SCOPED_TRACE(file);
    const tinygltf::Model model = LoadGltf(s.out(file));
    // The leaf's mesh is named after its file without the extension, so both files give "leaf" and
    // `metres.obj` gives "metres".
    const tinygltf::Accessor& a = MeshPositions(model, "leaf");
    EXPECT_NEAR(a.maxValues.at(0) - a.minValues.at(0), 2, 1e-5);
    EXPECT_NEAR(a.maxValues.at(1) - a.minValues.at(1), 5, 1e-5);
  }
  const tinygltf::Model model = LoadGltf(s.out("metres.glb"));
  const tinygltf::Accessor& a = MeshPositions(model, "metres");
  // A tolerance of 1e-7 m is the 1e-5 cm allowed above.
  EXPECT_NEAR(a.maxValues.at(0) - a.minValues.at(0), 0.02, 1e-7);
  EXPECT_NEAR(a.maxValues.at(1) - a.minValues.at(1), 0.05, 1e-7);
}

}  // namespace
}  // namespace command::testing
