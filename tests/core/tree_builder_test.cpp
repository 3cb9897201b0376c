// Tests of one build through the loaded module: the kind of failure the command and the server
// map to their exit codes and statuses, and its reason.
#include "app/core/tree_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ids.h"
#include "host/memory.h"
#include "host/tags.h"
#include "tests/core/build_fixture.h"

namespace app {
namespace {

struct FailureCase {
  const char* name;
  std::vector<std::string> settings;        // "NAME=VALUE", as --set takes them
  std::optional<host::Allocation> failing;  // made to fail once the generator is prepared
  BuildFailure kind;
  std::string reason;
};

// Refusals are the settings' fault (exit 4, HTTP 422); a host that cannot allocate the tree
// is an internal failure (exit 1, HTTP 500).
const FailureCase FAILURE_CASES[] = {
    {"built", {}, std::nullopt, BuildFailure::None, ""},
    {"too many sides",
     {"BRANCH_SIDES=80"},
     std::nullopt,
     BuildFailure::Refused,
     "BRANCH_SIDES is 80; at most 64"},
    {"no mesh",
     {},
     host::Allocation::PolygonObject,
     BuildFailure::Internal,
     "the host could not allocate a mesh of 4544 points and 3904 polygons"},
    {"no UVW tag",
     {},
     host::Allocation::Tag,
     BuildFailure::Internal,
     "the host could not allocate a mesh of 4544 points and 3904 polygons"},
    {"no null object",
     {},
     host::Allocation::Object,
     BuildFailure::Internal,
     "the host could not allocate the output's null object"},
};

class TreeBuilder : public testing::BuildFixture {
 protected:
  void TearDown() override { host::ClearAllocationFailures(); }
};

TEST_F(TreeBuilder, EachFailureHasItsKindAndReason) {
  for (const FailureCase& c : FAILURE_CASES) {
    SCOPED_TRACE(c.name);
    TreeBuild build;
    BuildError error;
    ASSERT_TRUE(build.Prepare(*session_, Edits(c.settings), {}, &error)) << error.reason;
    if (c.failing) host::InjectAllocationFailure(*c.failing);
    const bool built = build.Evaluate({}, &error);
    host::ClearAllocationFailures();
    EXPECT_EQ(built, c.kind == BuildFailure::None);
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.reason, c.reason);
    if (!built) {
      EXPECT_EQ(error.input, "tree");
    }
  }
}

// A cancel flag set by the end wins over whatever the module gave.
TEST_F(TreeBuilder, ACancelledBuildIsCancelledWhateverTheModuleSays) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "built");
    TreeBuild build;
    BuildError error;
    const std::vector<std::string> settings =
        refused ? std::vector<std::string>{"BRANCH_SIDES=80"} : std::vector<std::string>{};
    ASSERT_TRUE(build.Prepare(*session_, Edits(settings), {}, &error)) << error.reason;
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(build.Evaluate({.cancel = &cancel}, &error));
    EXPECT_EQ(error.kind, BuildFailure::Cancelled);
  }
}

// The module keeps the levels of its last build as the reading default of BRANCH_LEVELS, and
// answers the enabling query from its last build; a build of this process must not inherit
// either from an earlier one (the editor's server builds for many clients in one process).
TEST_F(TreeBuilder, EachBuildIsTheOneOfAFreshModule) {
  auto points = [](const TreeBuild& build) { return BuildStats(build)["points"].get<int64_t>(); };
  std::vector<ParameterEdit> unsetLevels = Edits({});
  unsetLevels.push_back({1000, "BRANCH_LEVELS", std::nullopt});
  BuildError error;
  TreeBuild fresh;
  ASSERT_TRUE(fresh.Prepare(*session_, unsetLevels, {}, &error));
  ASSERT_TRUE(fresh.Evaluate({}, &error)) << error.reason;
  EXPECT_EQ(points(fresh), 4544);

  TreeBuild other;
  ASSERT_TRUE(other.Prepare(*session_, Edits({"BRANCH_LEVELS=6", "LEAF_SEGMENTS=2"}), {}, &error));
  ASSERT_TRUE(other.Evaluate({}, &error)) << error.reason;
  EXPECT_EQ(other.enabled()["1023"], true);  // LEAF_ROLL: on while leaf segments are set

  TreeBuild after;
  ASSERT_TRUE(after.Prepare(*session_, unsetLevels, {}, &error));
  ASSERT_TRUE(after.Evaluate({}, &error)) << error.reason;
  EXPECT_EQ(points(after), points(fresh));
  EXPECT_EQ(after.enabled(), fresh.enabled());
  EXPECT_EQ(after.enabled()["1023"], false);
}

// The skeleton reaches the command through the module's messages: recorded when asked, for
// the tree just built (not an earlier one), with the same mesh as a build without it.
TEST_F(TreeBuilder, TheSkeletonComesWithTheTreeWhenAskedFor) {
  auto build = [&](const std::vector<std::string>& settings, bool record) {
    auto tree = std::make_unique<TreeBuild>();
    BuildError error;
    EXPECT_TRUE(tree->Prepare(*session_, Edits(settings), {}, &error)) << error.reason;
    tree->RecordSkeleton(record);
    EXPECT_TRUE(tree->Evaluate({}, &error)) << error.reason;
    return tree;
  };
  auto points = [](const TreeBuild& b) {
    const host::PolygonObject* mesh = TreeMesh(b.tree());
    return std::vector<host::Vector>(mesh->Points(), mesh->Points() + mesh->PointCount());
  };
  const std::vector<std::string> roots{"ROOT_ENABLE=true"};
  const auto plain = build(roots, false);
  EXPECT_TRUE(plain->tree().skeleton.tubes.empty());
  build({"BRANCH_LEVELS=2"}, true);  // an earlier skeleton, to be replaced
  const auto recorded = build(roots, true);
  const sylvek::Skeleton& skeleton = recorded->tree().skeleton;
  ASSERT_FALSE(skeleton.tubes.empty());
  EXPECT_EQ(points(*recorded), points(*plain));
  const int32_t pointCount = TreeMesh(recorded->tree())->PointCount();
  const sylvek::Tube& last = skeleton.tubes.back();
  EXPECT_EQ(last.kind, sylvek::TubeKind::Root);
  EXPECT_EQ(last.firstPoint + last.ringCount * last.sides, pointCount);
}

// A leaf file's own material goes with its slot; an OBJ is read in the output's unit, and the
// preset records that unit.
TEST_F(TreeBuilder, ALeafFilesMaterialAndUnitGoWithIt) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sylvek-tree-builder-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "leaf.mtl") << "newmtl blade\nKd 0.5 0.25 0.125\n";
  std::ofstream(folder / "leaf.obj") << "mtllib leaf.mtl\nv 0 0 0\nv 2 0 0\nv 0 5 0\n"
                                        "usemtl blade\nf 1 2 3\n";
  const std::string leaf = (folder / "leaf.obj").string();
  OutputSettings output;
  output.unit = LengthUnit::Millimetre;
  TreeBuild build;
  BuildError error;
  ASSERT_TRUE(
      build.Prepare(*session_, {}, {{"builtin", "builtin"}, {leaf, "leaf.obj"}}, &error, output))
      << error.reason;
  EXPECT_NE(build.tree().leafMaterials[0].name, "blade");  // the tree's own leaf material
  EXPECT_EQ(build.tree().leafMaterials[1].name, "blade");
  EXPECT_EQ(build.tree().leafMaterials[1].baseColorFactor[1], 0.25f);
  EXPECT_EQ(build.tree().leafSources[1]->Points()[2].y, 0.5);  // 5 mm
  EXPECT_NE(build.tree().presetJson.find("\"unit\": \"mm\""), std::string::npos);
  std::filesystem::remove_all(folder);
}

// The query without a build answers as the query right after a build of the same settings.
TEST_F(TreeBuilder, EnabledBeforeABuildIsTheQueryAfterIt) {
  for (const std::vector<std::string>& settings : {std::vector<std::string>{},
                                                   {"LEAF_SEGMENTS=2"},
                                                   {"BRANCH_LIMIT_DEPTH=false"},
                                                   {"BRANCH_LEVELS=12", "BRANCH_CHILDREN=9"}}) {
    TreeBuild build;
    BuildError error;
    ASSERT_TRUE(build.Prepare(*session_, Edits(settings), {}, &error)) << error.reason;
    build.Evaluate({}, &error);  // the last case is refused, and still answers
    EXPECT_EQ(EnabledBeforeBuild(*session_, Edits(settings)), build.enabled())
        << ::testing::PrintToString(settings);
  }
  EXPECT_EQ(EnabledBeforeBuild(*session_, Edits({"LEAF_SEGMENTS=2"}))["1023"], true);
  EXPECT_EQ(EnabledBeforeBuild(*session_, Edits({}))["1023"], false);
}

// A caller's mesh takes its slot as given (UVs zero when it brings none) with the flat leaf
// material; one whose corner lies outside its points is the input's fault, named by the slot.
TEST_F(TreeBuilder, AGivenLeafMeshTakesItsSlot) {
  auto mesh = std::make_shared<LeafMesh>();
  mesh->points = {{0, 0, 0}, {1, 0, 0}, {1, 6, 0.5}};
  mesh->polygons = {{0, 2, 1, 1}};
  TreeBuild build;
  BuildError error;
  ASSERT_TRUE(build.Prepare(*session_, {}, {{"", "card", LeafBuffers::Beside, mesh}}, &error))
      << error.reason;
  const host::PolygonObject& leaf = *build.tree().leafSources[0];
  ASSERT_EQ(leaf.PointCount(), 3);
  EXPECT_EQ(leaf.Points()[2], (host::Vector{1, 6, 0.5}));
  EXPECT_EQ(leaf.Polygons()[0], (host::Polygon{0, 2, 1, 1}));
  EXPECT_EQ(leaf.Name(), "card");
  const auto* uvw = static_cast<const host::UVWTag*>(leaf.FindTag(host::TAG_UVW));
  ASSERT_NE(uvw, nullptr);
  EXPECT_EQ(uvw->Entry(0), host::UVWStruct{});
  EXPECT_FALSE(build.tree().leafMaterials[0].baseColor);  // flat, not the built-in leaf's
  ASSERT_TRUE(build.Evaluate({}, &error)) << error.reason;

  mesh->polygons = {{0, 2, 1, 3}};
  TreeBuild broken;
  EXPECT_FALSE(broken.Prepare(*session_, {}, {{"", "card", LeafBuffers::Beside, mesh}}, &error));
  EXPECT_EQ(error.kind, BuildFailure::Input);
  EXPECT_EQ(error.input, "card");
  EXPECT_EQ(error.reason, "polygon 0 has a corner outside its 3 points");
}

}  // namespace
}  // namespace app
