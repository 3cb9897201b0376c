// Filling on several threads gives the serial build's bits, leaf order included.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/operations.h"
#include "host/thread_pool.h"
#include "source/growth/driver.h"
#include "tests/growth/fixtures.h"

namespace sylvek {
namespace {

// One row of the comparison table. Rows are filled by position, so adding or moving a field shifts
// the meaning of every initializer in both tests.
struct Settings {
  bool limitDepth;
  int levels, segments, children, sides, leafCount, leafSegments;
  bool roots;
  float skip;
};

// Turns a row into full build input. The values fixed here bend, twist, wobble and skip, so the
// compared bytes cover more than straight tubes.
BuildInput Tree(const Settings& t) {
  BuildInput s;
  BranchSystem& b = s.branch;
  b.levels = t.levels;
  b.segmentsPerLevel = t.segments;
  b.children = t.children;
  b.sides = t.sides;
  b.limitDepth = t.limitDepth;
  b.tilt = 0.7f;
  b.twist = 0.4f;
  b.lengthRatio = 0.8f;
  b.childScale = 0.85f;
  b.length = 100;
  b.radius = 10;
  b.bendX = 0.05f;
  b.gravity = 0.05f;
  b.leafCount = t.leafCount;
  b.leafSegments = t.leafSegments;
  b.leafRatio = 50;
  b.leafAlign = 30;
  s.variation.branchWobble = 0.2f;
  s.variation.branchSkip = t.skip;
  s.variation.leafSkip = 0.3f;
  RootSystem& r = s.root;
  r.enabled = t.roots;
  r.levels = 4;
  r.segmentsPerLevel = 4;
  r.children = 4;
  // Roots take the opposite depth limit, so a row with roots runs both modes in one build.
  r.limitDepth = !t.limitDepth;
  r.length = 60;
  r.radius = 10;
  return s;
}

struct Built {
  std::vector<unsigned char> bytes;
  size_t instances = 0;
  int32_t points = 0;
};

// Runs one complete build and returns plain copies of its results, so two builds can be compared
// after their host objects are gone.
Built Build(const Settings& t, int threads, int sources) {
  BuildInput s = Tree(t);
  host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
  for (int i = 0; i < sources; ++i) host::AllocatePolygonObject(1, 0)->InsertUnder(generator);
  s.limits.threads = threads;
  s.leafSources = LeafSourcesOf(generator);
  BuiltTree tree;
  GrowthState work;
  const BuildOutcome outcome = BuildGeometry(s, tree, &work);
  EXPECT_TRUE(outcome.Built()) << outcome.reason;
  Built built;
  built.points = tree.mesh->PointCount();
  // Everything compared is read out before the tree's results are released below.
  built.bytes = test::HostBytes(tree, work);
  for (const std::vector<host::BaseObject*>& list : tree.instances) built.instances += list.size();
  test::ReleaseResults(tree);
  host::FreeObject(generator);
  return built;
}

TEST(ParallelFill, EqualsTheSerialBuildBitForBit) {
  const Settings table[] = {
      {true, 6, 4, 4, 32, 2, 3, false, 0},    // limited depth, leaves on the last segments
      {true, 6, 3, 5, 24, 1, 0, true, 0.2f},  // roots too, some children skipped
      {false, 8, 3, 4, 32, 3, 2, true, 0},    // one level per tube
      {true, 5, 8, 6, 24, 4, 5, false, 0.4f},
  };
  // Four rows with two source counts give 8 serial baselines and 16 parallel builds.
  for (const Settings& t : table) {
    // Without leaf sources filling skips the leaf steps: the counters must not tell.
    for (int sources : {2, 0}) {
      const Built serial = Build(t, 1, sources);
      // Guards the test itself: a smaller mesh would be filled serially, and the comparison would
      // pass without using threads.
      ASSERT_GT(serial.points, 65536) << "too small to be filled in parallel";
      for (int threads : {2, 8}) {
        const Built parallel = Build(t, threads, sources);
        EXPECT_EQ(parallel.instances, serial.instances);
        EXPECT_TRUE(parallel.bytes == serial.bytes)
            << "levels " << t.levels << " children " << t.children << " threads " << threads
            << " sources " << sources;
      }
    }
  }
}

// Threads that cannot start mean a fill on fewer threads, never a failed or different build.
TEST(ParallelFill, WithThreadsThatCannotStartEqualsTheSerialBuild) {
  const Settings t{true, 6, 3, 5, 24, 1, 0, true, 0.2f};
  const Built serial = Build(t, 1, 2);
  for (const int allowed : {0, 2}) {
    // Threads kept from an earlier build would need no start and could hide the limit, so they are
    // ended before it is set.
    host::EndPoolThreadsForTesting();
    host::LimitThreadStartsForTesting(allowed);
    const Built starved = Build(t, 8, 2);
    // Reset right after the build, so that the limit of 0 or 2 does not carry over to later builds
    // in this process.
    host::LimitThreadStartsForTesting(-1);
    EXPECT_TRUE(starved.bytes == serial.bytes) << allowed << " threads could start";
  }
}

}  // namespace
}  // namespace sylvek
