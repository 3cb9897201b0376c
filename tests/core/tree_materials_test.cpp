// Tests of the materials a build gives its tree: the bark's repeat from the trunk it reads,
// the built-in leaf's cut-out texture, a leaf file's flat colour, the needle card, and a
// texture file that cannot be used refused as the input it is.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/install_paths.h"
#include "app/core/tree_builder.h"
#include "app/materials/materials.h"
#include "tests/core/build_fixture.h"
#include "tests/export/export_fixtures.h"

namespace app {
namespace {

class TreeMaterials : public testing::BuildFixture {
 protected:
  static std::vector<ParameterEdit> Edits(const std::vector<std::string>& settings) {
    return testing::BuildFixture::Edits(settings, false);
  }
};

// The repeat is the trunk's level length over half its circumference, from what the build
// reads: the container's value, else the reading default (500 and 45).
TEST_F(TreeMaterials, BarkRepeatFollowsTheTrunkTheBuildReads) {
  struct Case {
    std::vector<std::string> settings;
    std::vector<ParameterEdit> extra;
    float repeat;
  };
  const Case cases[] = {
      {{}, {{1007, "BRANCH_LENGTH", std::nullopt}, {1008, "BRANCH_RADIUS", std::nullopt}}, 4},
      {{"BRANCH_LENGTH=115", "BRANCH_RADIUS=10"}, {}, 4},
      {{"BRANCH_LENGTH=1000", "BRANCH_RADIUS=10"}, {}, 32},
      {{"BRANCH_LENGTH=20", "BRANCH_RADIUS=10"}, {}, 1},
  };
  for (const Case& c : cases) {
    std::vector<ParameterEdit> edits = Edits(c.settings);
    edits.insert(edits.end(), c.extra.begin(), c.extra.end());
    TreeBuild build;
    BuildError error;
    ASSERT_TRUE(build.Prepare(*session_, edits, {}, &error)) << error.reason;
    const Material& bark = build.tree().bark;
    EXPECT_EQ(bark.name, "bark");
    EXPECT_TRUE(bark.baseColor && bark.normal && bark.occlusion);
    EXPECT_EQ(bark.uvScale[1], c.repeat) << ::testing::PrintToString(c.settings);
  }
}

TEST_F(TreeMaterials, LeavesGetTheirShapesMaterial) {
  testing::TestFolder folder("tree-materials");
  std::ofstream(folder / "leaf.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
  for (const LeafShape shape : {LeafShape::Broadleaf, LeafShape::Needles}) {
    OutputSettings output;
    output.materials.leaf.shape = shape;
    TreeBuild build;
    BuildError error;
    const std::vector<LeafChoice> leaves = {{"builtin", "builtin"},
                                            {(folder / "leaf.obj").string(), "leaf.obj"}};
    ASSERT_TRUE(build.Prepare(*session_, Edits({}), leaves, &error, output)) << error.reason;
    const Material& builtin = build.tree().leafMaterials[0];
    EXPECT_EQ(builtin.alphaMode, AlphaMode::Mask);
    EXPECT_TRUE(builtin.doubleSided);
    ASSERT_TRUE(builtin.baseColor);
    Material expected;
    std::string why;
    ASSERT_TRUE(MakeLeafMaterial(output.materials.leaf, &expected, &why)) << why;
    EXPECT_EQ(builtin.baseColor, expected.baseColor);  // made once, shared
    const Material& file = build.tree().leafMaterials[1];
    EXPECT_TRUE(file.Given());
    EXPECT_FALSE(file.baseColor);
    EXPECT_EQ(file.alphaMode, AlphaMode::Opaque);
    // The card has no triangles; the blade closes to points at its stem and tip.
    const host::PolygonObject& source = *build.tree().leafSources[0];
    int triangles = 0;
    for (int32_t i = 0; i < source.PolygonCount(); ++i) {
      triangles += source.Polygons()[i].c == source.Polygons()[i].d;
    }
    EXPECT_EQ(triangles, shape == LeafShape::Needles ? 0 : 4);
  }
}

TEST_F(TreeMaterials, AnUnusableTextureFileIsAnInputNamedByItsPath) {
  testing::TestFolder folder("tree-textures");
  std::ofstream(folder / "notes.png") << "not an image";
  for (const bool bark : {true, false}) {
    OutputSettings output;
    const std::string path = (folder / (bark ? "missing.png" : "notes.png")).string();
    (bark ? output.materials.bark.texture : output.materials.leaf.texture) = path;
    TreeBuild build;
    BuildError error;
    EXPECT_FALSE(build.Prepare(*session_, Edits({}), {{"builtin", "builtin"}}, &error, output));
    EXPECT_EQ(error.kind, BuildFailure::Input);
    EXPECT_EQ(error.input, path);
    EXPECT_EQ(error.reason, bark ? "cannot read: No such file or directory"
                                 : "is neither a PNG nor a JPEG image");
  }
}

}  // namespace
}  // namespace app
