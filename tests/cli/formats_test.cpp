// Output formats by extension in any case: `-o tree.GLB` writes what `-o tree.glb` writes, and
// `--preset tree.GLTF` reads the preset the file carries.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

struct CaseOfExtension {
  const char* extension;  // as the format's table has it
  const char* given;      // as a user may write it
  bool carriesPreset;
};

const CaseOfExtension EXTENSION_CASES[] = {
    {".glb", ".GLB", true}, {".gltf", ".Gltf", true},  {".gltf", ".GLTF", true},
    {".obj", ".OBJ", true}, {".json", ".Json", false}, {".png", ".PNG", false},
};

TEST(CommandFormats, ExtensionsInAnyCaseWriteAndReadTheSameFiles) {
  Scratch s;
  std::string outputs, variants;
  for (const CaseOfExtension& c : EXTENSION_CASES) {
    outputs += std::string(" -o tree") + c.extension;
    variants += std::string(" -o given/tree") + c.given;
  }
  fs::create_directory(s.out("given"));
  const std::string args = "--leaf builtin --set BRANCH_TILT=30deg --size 32";
  MustBuild(s, args + outputs);
  MustBuild(s, args + variants);
  const std::string dump = ReadBytes(s.out("tree.json"));
  for (const CaseOfExtension& c : EXTENSION_CASES) {
    SCOPED_TRACE(c.given);
    const std::string given = "given/tree" + std::string(c.given);
    EXPECT_TRUE(ReadBytes(s.out(given)) == ReadBytes(s.out("tree" + std::string(c.extension))));
    if (!c.carriesPreset) continue;
    MustBuild(s, "--preset " + given + " -o again.json");
    EXPECT_TRUE(ReadBytes(s.out("again.json")) == dump);
  }
  EXPECT_TRUE(ReadBytes(s.out("given/tree.mtl")) == ReadBytes(s.out("tree.mtl")));
}

}  // namespace
}  // namespace command::testing
