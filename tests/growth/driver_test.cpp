// Tests of the build driver: refusals, host failures, leaf sources, bounds and the deepest path.
#include "source/growth/driver.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/growth/fixtures.h"

namespace sylvek {
namespace {

using test::GrowthTest;
using Setup = std::function<void(BuildInput&, BuildLimits&)>;

// Runs the build driver through its outcomes: refused settings, settings exactly at the limits,
// host allocation failures and complete trees. The fixture supplies the input, tree and work that
// Build uses, and the tests change a few settings before calling it. The two helpers here state
// what must hold afterwards: a failed build leaves no output, and the work keeps no pointers
// whether the build failed or not. The last test stands apart from the fixture, as it builds on a
// thread with a small stack.
class Driver : public GrowthTest {
 protected:
  // No mesh, no instances, the empty box, and no pointer into the tree or the input left in
  // the work.
  void ExpectNoOutput() {
    EXPECT_EQ(tree.mesh, nullptr);
    EXPECT_EQ(tree.uvwTag, nullptr);
    EXPECT_TRUE(tree.instances[0].empty());
    EXPECT_TRUE(tree.instances[1].empty());
    EXPECT_EQ(tree.bounds.min, EMPTY_BOUNDS.min);
    EXPECT_EQ(tree.bounds.max, EMPTY_BOUNDS.max);
    ExpectWorkLetGo();
  }
  // Covers pointers and lists but not the counts in the work, which stay readable after a build.
  // It therefore applies to successful builds as well as failed ones.
  void ExpectWorkLetGo() {
    EXPECT_EQ(work.input, nullptr);
    EXPECT_EQ(work.mesh.points, nullptr);
    EXPECT_EQ(work.mesh.polygons, nullptr);
    EXPECT_EQ(work.mesh.uvw.entries, nullptr);
    EXPECT_TRUE(work.instances[0].empty());
    EXPECT_TRUE(work.instances[1].empty());
  }
};

// The setup changes the fixture's input or the default limits just before the build, so a case
// lists only what differs from a tree that would be accepted.
struct RefusalCase {
  const char* name;
  Setup setup;
  std::vector<std::string> reasonParts;  // one entry: the whole reason
};

class Refusals : public Driver, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, NoMeshAndAReasonNamingTheCause) {
  BuildLimits limits;
  GetParam().setup(input, limits);
  auto generator = test::Generator(2);
  const BuildOutcome outcome = Build(generator.get(), limits);
  EXPECT_EQ(outcome.failure, BuildFailure::Refused);
  const std::vector<std::string>& parts = GetParam().reasonParts;
  // A single part must equal the whole reason. With several parts, each must occur somewhere in
  // it, so the wording between them is left open.
  if (parts.size() == 1) {
    EXPECT_EQ(outcome.reason, parts[0]);
  }
  for (const std::string& part : parts) {
    EXPECT_NE(outcome.reason.find(part), std::string::npos) << outcome.reason;
  }
  ExpectNoOutput();
}

// The last three cases set a limit one below what the unchanged fixture tree needs with two leaf
// sources: 4544 points, 3904 polygons and 64 instances.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(RefusalCase{"Sides80",
                                [](BuildInput& s, BuildLimits&) { s.branch.sides = 80; },
                                {"BRANCH_SIDES is 80; at most 64"}},
                    RefusalCase{"NegativeLevels",
                                [](BuildInput& s, BuildLimits&) { s.branch.levels = -1; },
                                {"BRANCH_LEVELS is -1; at least 0"}},
                    RefusalCase{"NegativeSegments",
                                [](BuildInput& s, BuildLimits&) { s.branch.segmentsPerLevel = -3; },
                                {"BRANCH_SEGMENTS is -3; at least 0"}},
                    RefusalCase{"PathBeyond1600",
                                [](BuildInput& s, BuildLimits&) {
                                  // The limit applies to levels times segments: 41 * 40 = 1640,
                                  // which is over 1600 although neither number is large by itself.
                                  s.branch.levels = 41;
                                  s.branch.segmentsPerLevel = 40;
                                },
                                {"BRANCH_LEVELS", "BRANCH_SEGMENTS", "1640", "1600"}},
                    RefusalCase{"RootPathBeyond1600",
                                [](BuildInput& s, BuildLimits&) {
                                  // Roots have to be switched on here, since their settings are
                                  // not checked otherwise.
                                  s.root.enabled = true;
                                  s.root.levels = 1601;
                                  s.root.segmentsPerLevel = 1;
                                },
                                {"ROOT_LEVELS", "ROOT_SEGMENTS", "1601", "1600"}},
                    RefusalCase{"RootNegativeLevels",
                                [](BuildInput& s, BuildLimits&) {
                                  s.root.enabled = true;
                                  s.root.levels = -2;
                                },
                                {"ROOT_LEVELS is -2; at least 0"}},
                    RefusalCase{"RootNegativeSegments",
                                [](BuildInput& s, BuildLimits&) {
                                  s.root.enabled = true;
                                  s.root.segmentsPerLevel = -1;
                                },
                                {"ROOT_SEGMENTS is -1; at least 0"}},
                    RefusalCase{"TooManyPoints",
                                [](BuildInput&, BuildLimits& l) { l.maxPoints = 4543; },
                                {"4544 points", "4543"}},
                    RefusalCase{"TooManyPolygons",
                                [](BuildInput&, BuildLimits& l) { l.maxPolygons = 3903; },
                                {"3904 polygons", "3903"}},
                    RefusalCase{"TooManyInstances",
                                [](BuildInput&, BuildLimits& l) { l.maxInstances = 63; },
                                {"64 leaf instances", "63"}}),
    test::CaseName{});

struct AcceptedCase {
  const char* name;
  Setup setup;
};

// The counterpart of Refusals: values that sit exactly on a limit must still build, so together
// the two suites pin down where each limit lies.
class AtTheLimits : public Driver, public testing::WithParamInterface<AcceptedCase> {};

TEST_P(AtTheLimits, Builds) {
  BuildLimits limits;
  GetParam().setup(input, limits);
  auto generator = test::Generator(2);
  const BuildOutcome outcome = Build(generator.get(), limits);
  EXPECT_TRUE(outcome.Built()) << outcome.reason;
  EXPECT_TRUE(outcome.reason.empty());
  ASSERT_NE(tree.mesh, nullptr);
  // The count reported in the tree must agree with the mesh itself.
  EXPECT_EQ(PointCount(), tree.pointCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtTheLimits,
                         testing::Values(AcceptedCase{"Sides64",
                                                      [](BuildInput& s, BuildLimits&) {
                                                        s.branch.sides = 64;
                                                      }},
                                         AcceptedCase{"Path1600",
                                                      [](BuildInput& s, BuildLimits&) {
                                                        // 400 * 4 = 1600 is the longest path allowed.
                                                        // Without children the tree stays a bare trunk, so
                                                        // its size does not run into another limit.
                                                        s.branch.levels = 400;
                                                        s.branch.segmentsPerLevel = 4;
                                                        s.branch.children = 0;
                                                      }},
                                         AcceptedCase{"ExactPointLimit",
                                                      [](BuildInput&, BuildLimits& l) {
                                                        // These are the exact needs of the fixture tree. One
                                                        // less is refused in the suite above, so the limits
                                                        // are inclusive.
                                                        l.maxPoints = 4544;
                                                        l.maxPolygons = 3904;
                                                        l.maxInstances = 64;
                                                      }},
                                         // Root settings are only checked when roots grow.
                                         AcceptedCase{"BadRootsDisabled",
                                                      [](BuildInput& s, BuildLimits&) {
                                                        s.root.levels = -5;
                                                        s.root.segmentsPerLevel = 5000;
                                                      }}),
                         test::CaseName{});

// A host that cannot make the mesh or its tag is a failure of the host, not of the settings.
TEST_F(Driver, HostWithoutMeshOrTagLeavesNoOutput) {
  for (host::Allocation kind : {host::Allocation::PolygonObject, host::Allocation::Tag}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto generator = test::Generator(2);
    // The generator is made before the failure is injected, so that the failure strikes during the
    // build and not while the test prepares its objects.
    host::InjectAllocationFailure(kind);
    const BuildOutcome outcome = Build(generator.get());
    // Both kinds give the same failure and the same reason. Even if only the tag is missing, the
    // tree must come back without a mesh.
    EXPECT_EQ(outcome.failure, BuildFailure::Internal);
    EXPECT_EQ(outcome.reason,
              "the host could not allocate a mesh of 4544 points and 3904 polygons");
    ExpectNoOutput();
  }
}

TEST_F(Driver, ABuiltTreeLeavesNoPointerInTheWork) {
  auto generator = test::Generator(2);
  ASSERT_TRUE(Build(generator.get()).Built());
  // The instances must be in the tree while the lists in the work are empty, so a build hands them
  // over and keeps no second reference.
  EXPECT_FALSE(tree.instances[0].empty());
  ExpectWorkLetGo();
}

TEST(LeafSources, AreTheFirstTwoChildren) {
  for (int children : {0, 1, 2, 3}) {
    auto generator = test::Generator(children);
    const std::array<host::BaseObject*, 2> sources = LeafSourcesOf(generator.get());
    host::BaseObject* first = generator->FirstChild();
    EXPECT_EQ(sources[0], first) << children;
    // With no child both slots are null, with one child the second is null, and a third child is
    // ignored.
    EXPECT_EQ(sources[1], first ? first->Next() : nullptr) << children;
  }
  EXPECT_EQ(LeafSourcesOf(nullptr), (std::array<host::BaseObject*, 2>{}));
}

TEST_F(Driver, NoLevelsEmptyMeshAndEmptyBox) {
  input.branch.levels = 0;
  // Zero levels is a valid setting and not a failure: the mesh and its tag exist but hold nothing,
  // and the bounds stay at their empty value.
  ASSERT_TRUE(Build().Built());
  EXPECT_EQ(PointCount(), 0);
  EXPECT_EQ(PolygonCount(), 0);
  EXPECT_EQ(static_cast<host::UVWTag*>(tree.uvwTag)->Count(), 0);
  EXPECT_EQ(tree.bounds.min, EMPTY_BOUNDS.min);
  EXPECT_EQ(tree.bounds.max, EMPTY_BOUNDS.max);
}

// The driver empties the lists but does not free what they listed: the caller owns that.
TEST_F(Driver, EachBuildStartsWithEmptyInstanceLists) {
  auto generator = test::Generator(1);
  ASSERT_TRUE(Build(generator.get()).Built());
  // Copied because the next build empties the list, after which the test could no longer reach
  // these instances to free them.
  const std::vector<host::BaseObject*> earlier = tree.instances[0];
  ASSERT_EQ(earlier.size(), 64u);
  host::FreeObject(tree.mesh);
  tree.mesh = nullptr;
  ASSERT_TRUE(BuildGeometry(input, tree).Built());
  EXPECT_EQ(tree.instances[0].size(), 64u);
  for (host::BaseObject* old : earlier) {
    // The old instances were still allocated while the second build ran, so no new instance can
    // share their address. A match would therefore be a leftover entry.
    EXPECT_EQ(std::count(tree.instances[0].begin(), tree.instances[0].end(), old), 0);
    host::FreeObject(old);
  }
}

TEST_F(Driver, SameSettingsSameTree) {
  input.root.enabled = true;
  ASSERT_TRUE(Build().Built());
  // Copied out of the mesh, because the second Build puts another tree in its place.
  const std::vector<host::Vector> first(Points(), Points() + PointCount());
  ASSERT_TRUE(Build().Built());
  EXPECT_EQ(std::vector<host::Vector>(Points(), Points() + PointCount()), first);
}

// Counting takes each kind of subtree from a memo; filling walks every call. Both must agree
// on every count, with and without a plan of subtrees for threads.
TEST_F(Driver, CountingAgreesWithFilling) {
  // Each entry adjusts a fresh copy of the initial settings with roots enabled, so entries do not
  // build on each other.
  const std::function<void(BuildInput&)> table[] = {
      [](BuildInput&) {},
      [](BuildInput& s) { s.branch.limitDepth = false; },
      [](BuildInput& s) {
        s.branch.minRadius = 1.5f;  // thin ends are left out
        s.root.minRadius = 2;
      },
      [](BuildInput& s) {
        s.branch.leafRatio = 99;  // the second source takes exactly one leaf
        s.branch.leafSegments = 3;
        s.branch.leafCount = 4;
      },
      [](BuildInput& s) {
        s.branch.leafRatio = 40;
        s.branch.leafCount = 7;
        s.branch.leafSegments = 5;
        s.variation.leafSkip = 0.3f;
        s.variation.branchSkip = 0.25f;
        s.root.limitDepth = false;
      },
      [](BuildInput& s) {
        s.branch.levels = 7;  // big enough to be filled on threads
        s.branch.children = 5;
        s.branch.maxDepth = 5;
        s.branch.bareLevels = 1;
        s.branch.leafRatio = 70;
      },
  };
  for (size_t i = 0; i < std::size(table); ++i) {
    // Each pair is a thread count and a number of leaf sources: serial with leaves, threaded with
    // leaves, and threaded without any source.
    for (const auto& [threads, sources] : {std::pair{1, 2}, std::pair{8, 2}, std::pair{8, 0}}) {
      auto generator = test::Generator(sources);
      test::ReleaseResults(tree);
      // Input and work start over on each pass. Otherwise settings of the previous entry would
      // remain, along with any pointers to a generator that was destroyed when its pass ended.
      input = {};
      work = {};
      test::LoadInitialValues(input);
      input.root.enabled = true;
      table[i](input);
      BuildLimits limits;
      limits.threads = threads;
      ASSERT_TRUE(Build(generator.get(), limits).Built()) << i;
      // Roots are enabled in every pass, so the counts kept under branch must cover the whole
      // mesh, roots included.
      EXPECT_EQ(work.branch.pointCount, PointCount()) << i;
      EXPECT_EQ(work.branch.polygonCount, PolygonCount()) << i;
      // Guards the last entry: if changed settings made its tree small, the pass meant to fill on
      // threads would no longer test that.
      if (i + 1 == std::size(table)) {
        EXPECT_GT(PointCount(), 65536) << "too small for threads";
      }
      // Leaves are compared per slot only when both sources exist. The pass without sources checks
      // points and polygons alone.
      for (size_t slot = 0; slot < 2 && sources == 2; ++slot) {
        EXPECT_EQ(work.leavesPerSlot[slot], static_cast<int64_t>(tree.instances[slot].size()))
            << i << " slot " << slot;
      }
    }
  }
}

// The counts start at -1, which no mesh can have, so a result that was never filled in cannot pass
// for an empty tree.
struct DeepResult {
  BuildOutcome outcome;
  int64_t points = -1, polygons = -1, rootPoints = -1, rootPolygons = -1;
};

// 40 levels of 40 segments without children, trunk and roots, on whatever thread runs it.
void* BuildDeepestPath(void* out) {
  BuildInput input;
  test::LoadInitialValues(input);
  for (int32_t* levels : {&input.branch.levels, &input.root.levels}) *levels = 40;
  input.branch.segmentsPerLevel = input.root.segmentsPerLevel = 40;
  input.branch.children = input.root.children = 0;
  input.root.enabled = input.root.limitDepth = true;
  // The result belongs to the thread that started this one and must stay alive until the join.
  auto& result = *static_cast<DeepResult*>(out);
  BuiltTree tree;
  result.outcome = test::Rebuild(input, tree);
  // The counts are copied before the tree is released below, since the caller never sees the mesh.
  if (tree.mesh) {
    result.points = tree.mesh->PointCount();
    result.polygons = tree.mesh->PolygonCount();
    result.rootPoints = tree.rootPointCount;
    result.rootPolygons = tree.rootPolygonCount;
  }
  test::ReleaseResults(tree);
  return nullptr;
}

TEST(DeepestPath, BuildsOnA512KiBStack) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  // The stack size has to be set before the thread is created. std::thread offers no way to choose
  // it, hence the pthread calls.
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
  DeepResult result;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, BuildDeepestPath, &result), 0);
  // The join comes before any look at the result, which the other thread writes without a lock.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_TRUE(result.outcome.Built()) << result.outcome.reason;
  // With n points per ring, a run of k segments has k + 1 rings and k bands of n polygons. The
  // trunk has 1600 segments: 16 * 1601 = 25616 points and 25600 polygons. The roots are expected
  // without S of their segments, which leaves 1560: 16 * 1561 = 24976 points and 24960 polygons.
  // The mesh totals include both, so 50592 points and 50560 polygons.
  const int64_t n = 16, N = 1600, S = 40;
  EXPECT_EQ(result.rootPoints, n * (N - S + 1));
  EXPECT_EQ(result.rootPolygons, n * (N - S));
  EXPECT_EQ(result.points, n * (N + 1) + result.rootPoints);
  EXPECT_EQ(result.polygons, n * N + result.rootPolygons);
}

}  // namespace
}  // namespace sylvek
