// A cancelled build ends without mesh or leaves and leaves nothing behind for the next one.
#include <gtest/gtest.h>

#include <atomic>

#include "host/operations.h"
#include "source/growth/driver.h"

namespace sylvek {
namespace {

GrowthState LargeTree() {
  GrowthState s;
  s.branch.levels = 6;
  s.branch.segmentsPerLevel = 4;
  s.branch.children = 4;
  s.branch.sides = 16;
  s.branch.leafCount = 2;
  s.branch.leafSegments = 2;
  s.root.enabled = false;
  return s;
}

TEST(Cancel, StopsTheBuildAndTheNextBuildIsWhole) {
  for (int threads : {1, 4}) {
    std::atomic<bool> cancel{true};
    GrowthState s = LargeTree();
    host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
    host::AllocatePolygonObject(1, 0)->InsertUnder(generator);
    BuildLimits limits;
    limits.threads = threads;
    limits.cancel = &cancel;
    BuildOutcome outcome = BuildGeometry(s, generator, limits);
    EXPECT_FALSE(outcome.built);
    EXPECT_EQ(outcome.reason, "the build was cancelled");
    EXPECT_EQ(s.branch.mesh, nullptr);
    EXPECT_TRUE(s.leafSlots[0].instances.empty());

    cancel = false;
    outcome = BuildGeometry(s, generator, limits);
    ASSERT_TRUE(outcome.built) << outcome.reason;
    EXPECT_EQ(s.branch.mesh->PointCount(), s.branch.pointCount);
    EXPECT_FALSE(s.leafSlots[0].instances.empty());
    for (host::BaseObject* instance : s.leafSlots[0].instances) host::FreeObject(instance);
    host::FreeObject(s.branch.mesh);
    host::FreeObject(generator);
  }
}

}  // namespace
}  // namespace sylvek
