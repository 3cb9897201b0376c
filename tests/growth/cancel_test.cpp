// A cancelled build ends without mesh or leaves and leaves nothing behind for the next one.
#include <gtest/gtest.h>

#include <atomic>

#include "host/operations.h"
#include "source/growth/driver.h"

namespace sylvek {
namespace {

// Cancels a build through a shared flag, then clears the flag and builds again with the same
// input, tree and work. The first outcome must be empty and the second complete, both serially and
// with four threads.
BuildInput LargeTree() {
  BuildInput s;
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
    // The flag is already set when the build starts, so the result does not depend on timing.
    std::atomic<bool> cancel{true};
    BuildInput s = LargeTree();
    host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
    host::AllocatePolygonObject(1, 0)->InsertUnder(generator);
    s.limits.threads = threads;
    // The limits hold a pointer to the flag, so clearing the flag later reaches the next build
    // without touching the input.
    s.limits.cancel = &cancel;
    s.leafSources = LeafSourcesOf(generator);
    BuiltTree tree;
    GrowthState work;
    BuildOutcome outcome = BuildGeometry(s, tree, &work);
    EXPECT_EQ(outcome.failure, BuildFailure::Cancelled);
    EXPECT_EQ(outcome.reason, "the build was cancelled");
    EXPECT_EQ(tree.mesh, nullptr);
    EXPECT_TRUE(tree.instances[0].empty());

    cancel = false;
    outcome = BuildGeometry(s, tree, &work);
    ASSERT_TRUE(outcome.Built()) << outcome.reason;
    // The count in the reused work must match the new mesh, so nothing from the cancelled run may
    // be added to it.
    EXPECT_EQ(tree.mesh->PointCount(), work.branch.pointCount);
    EXPECT_FALSE(tree.instances[0].empty());
    for (host::BaseObject* instance : tree.instances[0]) host::FreeObject(instance);
    host::FreeObject(tree.mesh);
    host::FreeObject(generator);
  }
}

}  // namespace
}  // namespace sylvek
