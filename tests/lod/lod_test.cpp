// Tests of the levels of detail: on every preset each level keeps within its triangle budget
// and within a few percent of the tree's bounds; the levels' own rules are refused by name.
#include "app/lod/lod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/core/preset.h"
#include "app/core/session.h"
#include "app/core/tree_builder.h"
#include "host/files.h"
#include "host/ids.h"
#include "tests/core/build_fixture.h"

namespace app {
namespace {

namespace fs = std::filesystem;

const fs::path PRESETS_DIR = fs::path(SYLVEK_SOURCE_DIR) / "presets";

// The share of the tree's triangles each level may have, LOD1 first; the impostor is last.
constexpr double LOD1_BUDGET = 0.40;
// Both budgets are shares of the full tree, not of the level before: a tree of 10,000 triangles
// allows LOD1 4,000 and LOD2 1,200.
constexpr double LOD2_BUDGET = 0.12;
// A level's bounds may differ from the tree's by this share of the tree's largest extent.
constexpr double BOUNDS_TOLERANCE = 0.05;

// Starts inside out, with min at plus and max at minus infinity, so the first point added sets
// both. The initialiser of max reads min, so min has to be declared first.
struct Box {
  std::array<double, 3> min{std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity()};
  std::array<double, 3> max{-min[0], -min[1], -min[2]};

  void Add(const host::Vector& p) {
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], c[k]);
      max[k] = std::max(max[k], c[k]);
    }
  }
  double Extent() const {
    // Starting from 0 makes the extent of a box without points 0 instead of minus infinity.
    double e = 0;
    for (int k = 0; k < 3; ++k) e = std::max(e, max[k] - min[k]);
    return e;
  }
};

host::Vector Apply(const host::Matrix& m, const host::Vector& p) {
  return {m.offset.x + p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x,
          m.offset.y + p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y,
          m.offset.z + p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z};
}

// A polygon whose c and d are the same point is one triangle, any other is a quadrangle of two.
size_t Triangles(const host::PolygonObject& mesh) {
  size_t n = 0;
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    n += mesh.Polygons()[i].c == mesh.Polygons()[i].d ? 1 : 2;
  }
  return n;
}

// What a level shows: its triangles and the bounds of its points, leaves placed, in host space.
struct Shown {
  size_t triangles = 0;
  Box box;
};

// Counts from the objects themselves, so that it can check the figures of LevelTriangles. Only
// direct children are visited; those that are neither a mesh nor a placed leaf add nothing.
Shown ShownBy(const TreeOutput& tree) {
  Shown shown;
  for (const host::BaseObject* o = tree.output->FirstChild(); o; o = o->Next()) {
    if (o->Type() == host::OBJECT_POLYGON) {
      const auto& mesh = static_cast<const host::PolygonObject&>(*o);
      shown.triangles += Triangles(mesh);
      for (int32_t i = 0; i < mesh.PointCount(); ++i) {
        shown.box.Add(Apply(mesh.LocalMatrix(), mesh.Points()[i]));
      }
    } else if (const int slot = LeafSlotOf(tree, o); slot >= 0) {
      // The mesh is looked up by slot, while the placement comes from the object. Each placed leaf
      // counts in full, so 100 placements of a two-triangle leaf add 200.
      const host::PolygonObject& leaf = *tree.leafSources[static_cast<size_t>(slot)];
      shown.triangles += Triangles(leaf);
      for (int32_t i = 0; i < leaf.PointCount(); ++i) {
        shown.box.Add(Apply(o->LocalMatrix(), leaf.Points()[i]));
      }
    }
  }
  return shown;
}

class Levels : public app::testing::BuildSuite<::testing::TestWithParam<std::string>> {
 protected:
  // Builds preset `name` with its skeleton recorded.
  static void Build(const std::string& name, TreeBuild& build) {
    // ASSERT returns from Build only, so a caller goes on after a failure here, with a build that
    // has no finished tree.
    std::string text, error;
    ASSERT_TRUE(host::ReadFile(PRESETS_DIR / (name + ".json"), &text, &error)) << error;
    Preset preset;
    ASSERT_TRUE(ParsePreset(text, name, {&session_->catalogue(), false}, &preset, &error)) << error;
    std::vector<LeafChoice> leaves;
    for (const std::string& leaf : preset.leaves) leaves.push_back({leaf, leaf});
    BuildError failure;
    ASSERT_TRUE(build.Prepare(*session_, preset.edits, leaves, &failure, preset.output))
        << failure.reason;
    // Has to be switched on before Evaluate, the call that does the building.
    build.RecordSkeleton(true);
    host::HierarchyHelp help;
    help.threads = BuildThreads();
    ASSERT_TRUE(build.Evaluate(help, &failure)) << failure.reason;
  }
};

// The tests here look at the cards and the counts, not the picture, so a small atlas with one
// sample per pixel saves time.
LodOptions SmallImpostor(int levels) {
  LodOptions options;
  options.levels = levels;
  options.impostor.atlasSize = 256;
  options.impostor.samplesPerPixel = 1;
  return options;
}

TEST_P(Levels, KeepTheirBudgetsAndTheTreesBounds) {
  TreeBuild build;
  Build(GetParam(), build);
  LowerLevels lower;
  std::string error;
  ASSERT_TRUE(BuildLowerLevels(build.tree(), SmallImpostor(4), &lower, &error)) << error;
  // Four levels include the tree itself, which leaves three lower ones: LOD1, LOD2 and the
  // impostor.
  ASSERT_EQ(lower.levels.size(), 3u);
  const Shown tree = ShownBy(build.tree());
  const double budgets[] = {LOD1_BUDGET, LOD2_BUDGET};
  for (size_t i = 0; i < lower.levels.size(); ++i) {
    SCOPED_TRACE("LOD" + std::to_string(i + 1));
    const Shown level = ShownBy(lower.levels[i].tree);
    EXPECT_EQ(LevelTriangles(lower.levels[i].tree), level.triangles);
    // Only the first two levels have a budget; the check also keeps the index inside budgets.
    // Their count must be above 0, as an empty level would meet any budget.
    if (i < 2) {
      EXPECT_LE(level.triangles, budgets[i] * static_cast<double>(tree.triangles));
      EXPECT_GT(level.triangles, 0u);
    } else {
      EXPECT_EQ(level.triangles, lower.impostor.mesh.indices.size() / 3);  // the cards
    }
    // Taken from the largest extent for all three axes: a tree 200 high and 80 wide may differ by
    // 10 on each.
    const double tolerance = BOUNDS_TOLERANCE * tree.box.Extent();
    for (int k = 0; k < 3; ++k) {
      if (i + 1 < lower.levels.size()) {
        EXPECT_NEAR(level.box.min[k], tree.box.min[k], tolerance) << k;
        EXPECT_NEAR(level.box.max[k], tree.box.max[k], tolerance) << k;
      } else {
        // The impostor's cards frame the tree.
        EXPECT_LE(level.box.min[k], tree.box.min[k] + tolerance) << k;
        // Checked on one side only, because cards may stand out beyond the tree but must not cut
        // it off.
        EXPECT_GE(level.box.max[k], tree.box.max[k] - tolerance) << k;
      }
    }
  }
}

std::vector<std::string> PresetNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(PRESETS_DIR)) {
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  }
  // A directory is listed in no set order; sorting keeps the order of the tests the same
  // everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, Levels, ::testing::ValuesIn(PresetNames()),
                         [](const ::testing::TestParamInfo<std::string>& preset) {
                           std::string name = preset.param;
                           // gtest allows only letters, digits and underscores in these names. Two
                           // presets that differ only in - and _ would end up with the same name.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

using LevelCounts = Levels;

// Shares the fixture for Build but has no parameter, so GetParam must not be called here.
TEST_F(LevelCounts, AreAsManyAsAskedTheImpostorLast) {
  TreeBuild build;
  Build("bonsai", build);
  for (int levels = LOD_MIN_LEVELS; levels <= LOD_MAX_LEVELS; ++levels) {
    SCOPED_TRACE(levels);
    LowerLevels lower;
    std::string error;
    ASSERT_TRUE(BuildLowerLevels(build.tree(), SmallImpostor(levels), &lower, &error)) << error;
    ASSERT_EQ(lower.levels.size(), static_cast<size_t>(levels - 1));
    EXPECT_EQ(lower.levels.back().tree.bark.name, "impostor");
    ExportOptions options;
    ExportLevelsTo(lower, &options);
    ASSERT_EQ(options.lowerLevels.size(), lower.levels.size());
    // Each level shows above a smaller share of the screen than the one before.
    double above = options.treeCoverage;
    size_t triangles = ShownBy(build.tree()).triangles;
    for (size_t i = 0; i < lower.levels.size(); ++i) {
      // The options point into lower rather than holding copies, so lower has to outlive them and
      // its levels must not move.
      EXPECT_EQ(options.lowerLevels[i].tree, &lower.levels[i].tree);
      EXPECT_LT(options.lowerLevels[i].screenCoverage, above);
      above = options.lowerLevels[i].screenCoverage;
      const size_t shown = ShownBy(lower.levels[i].tree).triangles;
      // Strictly fewer at each step, starting from the full tree, so a level that simplified
      // nothing fails.
      EXPECT_LT(shown, triangles);
      triangles = shown;
    }
  }
}

TEST(LevelCount, OutsideTheRangeIsRefusedWithTheRule) {
  for (const int levels : {0, -1, 7}) {
    EXPECT_NE(LodLevelsProblem(levels), "") << levels;
  }
  // One level is a valid choice, the tree alone, but it leaves BuildLowerLevels nothing to build.
  // That is why the call below refuses 1 with a rule of its own, starting from 2.
  EXPECT_EQ(LodLevelsProblem(1), "");
  EXPECT_EQ(LodLevelsProblem(7), "7 levels; from 1 (the tree alone) to 6, the impostor the last");
  TreeOutput empty;
  LowerLevels lower;
  std::string error;
  EXPECT_FALSE(BuildLowerLevels(empty, SmallImpostor(1), &lower, &error));
  EXPECT_EQ(error, "levels is 1; from 2 (the tree and its impostor) to 6");
}

}  // namespace
}  // namespace app
