// Two host threads asking two generator objects for their output at once: the module lock
// keeps each build whole over the shared records.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugin_fixture.h"

namespace sylvek::test {
namespace {

using ConcurrencyTest = PluginTest;

struct Expected {
  int32_t points, polygons;
  size_t children;
};

Expected Measure(host::BaseObject* generator) {
  const host::BaseObject* out = host::EvaluateOutput(generator, {.rebuild = true});
  const host::PolygonObject* mesh = MeshOf(out);
  if (!mesh) return {-1, -1, 0};
  return {mesh->PointCount(), mesh->PolygonCount(), ChildrenOf(out).size()};
}

TEST_F(ConcurrencyTest, TwoThreadsBuildingTwoGeneratorsEachGetTheirOwnTree) {
  Owned leafy = NewGenerator(), thin = NewGenerator();
  AddChild(leafy.get());
  thin->Data().SetInt32(BRANCH_SIDES, 8);
  thin->Data().SetInt32(BRANCH_LEVELS, 3);
  const Expected wantLeafy = Measure(leafy.get());
  const Expected wantThin = Measure(thin.get());
  ASSERT_EQ(wantLeafy.points, 4544);
  ASSERT_EQ(wantLeafy.children, 1u + 64u);
  ASSERT_NE(wantThin.points, wantLeafy.points);

  constexpr int ROUNDS = 40;
  std::atomic<int> mismatches{0};
  auto run = [&](host::BaseObject* generator, Expected want) {
    for (int i = 0; i < ROUNDS; ++i) {
      // Alternate forced rebuilds with plain evaluations, which rebuild whenever the other
      // generator left its children in the shared slots.
      const host::BaseObject* out = host::EvaluateOutput(generator, {.rebuild = i % 2 == 0});
      const host::PolygonObject* mesh = MeshOf(out);
      const bool ok = mesh && mesh->PointCount() == want.points &&
                      mesh->PolygonCount() == want.polygons &&
                      ChildrenOf(out).size() == want.children &&
                      PluginOf(generator)->IsEnabled(generator, host::DescId(BRANCH_MAX_DEPTH));
      if (!ok) ++mismatches;
    }
  };
  std::thread first(run, leafy.get(), wantLeafy);
  std::thread second(run, thin.get(), wantThin);
  first.join();
  second.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GE(Builds(leafy.get()), 1 + ROUNDS / 2);
  EXPECT_GE(Builds(thin.get()), 1 + ROUNDS / 2);
}

}  // namespace
}  // namespace sylvek::test
