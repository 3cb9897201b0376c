// The skeleton a build records on request: stated by hand for a small tree, consistent with
// the mesh for a table of trees, the same for any thread count, and no change to what the
// host sees.
#include "source/growth/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/operations.h"
#include "source/growth/driver.h"
#include "source/growth/profile.h"
#include "source/growth/roots.h"
#include "source/growth/walk.h"
#include "tests/growth/fixtures.h"

namespace sylvek {
namespace {

using test::Generator;
using test::NoVariation;

// Two levels of two segments, one straight child, four sides, no variation; roots optional:
// small enough to state every record by hand.
BuildInput HandTree(bool roots) {
  BuildInput s;
  NoVariation(s);
  BranchSystem& b = s.branch;
  b.levels = 2;
  b.segmentsPerLevel = 2;
  b.children = 1;
  b.sides = 4;
  b.limitDepth = false;
  b.tilt = 0;
  b.twist = 0;
  b.length = 100;
  b.lengthRatio = 0.5f;
  b.childScale = 0.5f;
  b.radius = 10;
  b.minRadius = 0;
  b.leafSegments = 1;  // leaves on k ≥ N − 2 = 2: the child's two segments
  b.leafCount = 1;
  b.leafRatio = 50;
  b.leafAlign = 0;
  RootSystem& r = s.root;
  r.enabled = roots;
  r.levels = 2;
  r.segmentsPerLevel = 2;
  r.children = 1;
  r.limitDepth = false;
  r.length = 40;
  r.lengthRatio = 0.5f;
  r.radius = 4;
  r.minRadius = 0;
  r.offset = 3;
  r.firstTilt = 0;
  s.skeleton = true;
  return s;
}

// A tree of the parallel fill's size: limited depth or a tube per level, roots, skips,
// wobble, bends, gravity and a profile cut by the minimum radius.
struct Shape {
  std::string name;
  bool limitDepth;
  int levels, segments, children, sides;
  bool roots;
  bool rootsLimitDepth;
  float skip;
  float minRadius;
};

BuildInput ShapedTree(const Shape& t) {
  BuildInput s;
  BranchSystem& b = s.branch;
  b.levels = t.levels;
  b.segmentsPerLevel = t.segments;
  b.children = t.children;
  b.sides = t.sides;
  b.limitDepth = t.limitDepth;
  b.maxDepth = 6;
  b.bareLevels = 0;
  b.tilt = 0.7f;
  b.twist = 0.4f;
  b.lengthRatio = 0.8f;
  b.childScale = 0.85f;
  b.length = 100;
  b.radius = 10;
  b.minRadius = t.minRadius;
  b.bendX = 0.05f;
  b.gravity = 0.05f;
  b.leafCount = 2;
  b.leafSegments = 3;
  b.leafRatio = 50;
  b.leafAlign = 30;
  s.variation.branchWobble = 0.2f;
  s.variation.branchSkip = t.skip;
  s.variation.leafSkip = 0.3f;
  s.variation.rootWobble = 0.3f;
  RootSystem& r = s.root;
  r.enabled = t.roots;
  r.levels = 4;
  r.segmentsPerLevel = 4;
  r.children = 4;
  r.maxDepth = 3;
  r.limitDepth = t.rootsLimitDepth;
  r.length = 60;
  r.radius = 10;
  r.minRadius = t.minRadius / 4;
  r.gravity = -0.1f;
  s.skeleton = true;
  return s;
}

void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name;
}

const Shape SHAPES[] = {
    {"LimitedDepth", true, 6, 4, 4, 32, false, false, 0, 0},
    {"LevelTubesWithRoots", false, 8, 3, 4, 32, true, false, 0, 0},
    {"SkipsAndLimitedDepthRoots", true, 6, 3, 5, 24, true, true, 0.2f, 0},
    {"ThinTipsCut", false, 8, 3, 4, 32, true, true, 0, 0.8f},
};

// A build with two leaf sources, freed with the fixture.
class SkeletonBuild {
 public:
  explicit SkeletonBuild(BuildInput input, int threads = 1) : input_(std::move(input)) {
    input_.limits.threads = threads;
    input_.leafSources = LeafSourcesOf(generator_.get());
    outcome_ = BuildGeometry(input_, tree_, &work_);
  }
  ~SkeletonBuild() { test::ReleaseResults(tree_); }

  const BuildOutcome& Outcome() const { return outcome_; }
  const BuiltTree& Tree() const { return tree_; }
  const Skeleton& Bones() const { return tree_.skeleton; }
  const GrowthState& Work() const { return work_; }

 private:
  std::unique_ptr<host::BaseObject> generator_ = Generator(2);
  BuildInput input_;
  BuiltTree tree_;
  GrowthState work_;
  BuildOutcome outcome_;
};

void ExpectNear(const Vec3f& got, const Vec3f& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-4) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

TEST(Skeleton, HandTreeTubesRingsAndLeaves) {
  const SkeletonBuild built(HandTree(true));
  ASSERT_TRUE(built.Outcome().Built()) << built.Outcome().reason;
  const Skeleton& bones = built.Bones();
  RadiusProfile P{};
  BuildRadiusProfile(P, 2, 2, 100, 0.5f, 10);
  RadiusProfile R{};
  BuildRadiusProfile(R, 2, 2, 40, 0.5f, 4);
  // Trunk: k 0 and 1, three rings of 4 points; the child (length 0.5 · 100 · 0.5 = 25, radius
  // scale 0.5) k 2 and 3 behind it; the root hangs from the hidden level, behind all branches.
  const int32_t rootSides = walk::ChildSides(1, R[1], 4, 4);
  const Tube want[] = {
      {-1, 0, TubeKind::Branch, 4, 0, 2, 0, 0, 0, 3},
      {0, 1, TubeKind::Branch, 4, 2, 2, 12, 8, 3, 3},
      {-1, 1, TubeKind::Root, rootSides, 2, 2, 24, 16, 6, 3},
  };
  ASSERT_EQ(bones.tubes.size(), std::size(want));
  for (size_t t = 0; t < std::size(want); ++t) {
    EXPECT_EQ(bones.tubes[t], want[t]) << "tube " << t;
  }
  EXPECT_EQ(built.Tree().pointCount, 24 + 3 * rootSides);

  // Centres up the axis, radii from the profiles (times the child's radius scale).
  const Vec3f rootBase = RootMapping(HandTree(true).root, {0, 40, 0});
  const struct {
    Vec3f centre;
    float radius;
  } rings[] = {{{0, 0, 0}, P[0]},
               {{0, 50, 0}, P[1]},
               {{0, 100, 0}, P[2]},
               {{0, 100, 0}, P[2] * 0.5f},
               {{0, 112.5f, 0}, P[3] * 0.5f},
               {{0, 125, 0}, P[4] * 0.5f},
               {rootBase, R[2]},
               {{0, rootBase.y - 20, 0}, R[3]},
               {{0, rootBase.y - 40, 0}, R[4]}};
  ASSERT_EQ(bones.rings.size(), std::size(rings));
  for (size_t r = 0; r < std::size(rings); ++r) {
    ExpectNear(bones.rings[r].centre, rings[r].centre, "ring " + std::to_string(r));
    EXPECT_FLOAT_EQ(bones.rings[r].radius, rings[r].radius) << "ring " << r;
    EXPECT_EQ(bones.rings[r].boundary, static_cast<int32_t>(r % 3)) << "ring " << r;
  }

  // One leaf on each of the child's segments, at that segment's end.
  const BuiltTree& tree = built.Tree();
  std::vector<std::pair<LeafOnTube, host::Vector>> leaves;
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(bones.leaves[s].size(), tree.instances[s].size()) << "slot " << s;
    for (size_t i = 0; i < bones.leaves[s].size(); ++i) {
      leaves.push_back({bones.leaves[s][i], tree.instances[s][i]->Position()});
    }
  }
  ASSERT_EQ(leaves.size(), 2u);
  for (const auto& [leaf, at] : leaves) {
    EXPECT_EQ(leaf.tube, 1);
    ASSERT_TRUE(leaf.segment == 0 || leaf.segment == 1) << leaf.segment;
    const Vec3f end = bones.rings[static_cast<size_t>(3 + leaf.segment + 1)].centre;
    ExpectNear({static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)}, end,
               "leaf on segment " + std::to_string(leaf.segment));
  }
}

// A piece set aside after the trunk goes between the trunk and the next tube of the walk:
// tubes, rings, parents and leaves renumbered, points and polygons left as they are.
TEST(JoinSkeleton, PutsAPieceWhereTheSerialWalkWouldHaveRecordedIt) {
  auto tube = [](int32_t parent, int32_t firstRing, int32_t rings, int32_t firstPoint) {
    Tube t;
    t.parent = parent;
    t.firstRing = firstRing;
    t.ringCount = rings;
    t.firstPoint = firstPoint;
    return t;
  };
  auto ring = [](float radius) { return SkeletonRing{{0, radius, 0}, radius, 0}; };
  Skeleton walk;
  walk.tubes = {tube(-1, 0, 2, 0), tube(0, 2, 1, 90)};
  walk.rings = {ring(1), ring(2), ring(5)};
  walk.leaves = {{{{1, 0}}, {{0, 1}}}};
  SkeletonPiece piece;
  piece.at = {1, 2, {0, 1}, 0};
  piece.skeleton.tubes = {tube(-1, 0, 1, 40), tube(0, 1, 1, 60)};
  piece.skeleton.rings = {ring(3), ring(4)};
  piece.skeleton.leaves[0] = {{1, 2}};

  JoinSkeleton(walk, {&piece});
  const std::vector<Tube> tubes{tube(-1, 0, 2, 0), tube(0, 2, 1, 40), tube(1, 3, 1, 60),
                                tube(0, 4, 1, 90)};
  EXPECT_EQ(walk.tubes, tubes);
  EXPECT_EQ(walk.rings,
            (std::vector<SkeletonRing>{ring(1), ring(2), ring(3), ring(4), ring(5)}));
  EXPECT_EQ(walk.leaves[0], (std::vector<LeafOnTube>{{2, 2}, {3, 0}}));
  EXPECT_EQ(walk.leaves[1], (std::vector<LeafOnTube>{{0, 1}}));
}

// With the depth limit the roots' first path goes on past the hidden level: it is a tube of
// depth 0 from its first visible segment, hanging from nothing like the first-order roots.
TEST(Skeleton, LimitedDepthRootPathStartsAtItsFirstVisibleSegment) {
  BuildInput s = HandTree(true);
  s.root.limitDepth = true;
  s.root.maxDepth = 2;
  const SkeletonBuild built(s);
  ASSERT_TRUE(built.Outcome().Built()) << built.Outcome().reason;
  const std::vector<Tube>& tubes = built.Bones().tubes;
  ASSERT_EQ(tubes.size(), 4u);
  const Tube& path = tubes[2];
  const Tube& firstOrder = tubes[3];
  EXPECT_EQ(path.kind, TubeKind::Root);
  EXPECT_EQ(std::vector<int32_t>({path.parent, path.depth, path.firstSegment, path.segmentCount}),
            std::vector<int32_t>({-1, 0, 2, 2}));
  EXPECT_EQ(std::vector<int32_t>({firstOrder.parent, firstOrder.depth, firstOrder.firstSegment,
                                  firstOrder.segmentCount}),
            std::vector<int32_t>({-1, 1, 2, 2}));
  const Vec3f base = RootMapping(s.root, {0, 40, 0});
  for (const Tube* tube : {&path, &firstOrder}) {
    ExpectNear(built.Bones().rings[static_cast<size_t>(tube->firstRing)].centre, base,
               "first ring");
  }
}

// Each ring's points lie at its radius around its centre; the tubes tile the mesh's points
// and polygons in order; parents come first, one level up; leaves name real segments.
void ExpectConsistentWithMesh(const SkeletonBuild& built) {
  const Skeleton& bones = built.Bones();
  const BuiltTree& tree = built.Tree();
  const host::Vector* points = tree.mesh->Points();
  const host::Polygon* polygons = tree.mesh->Polygons();
  ASSERT_FALSE(bones.tubes.empty());
  int32_t nextPoint = 0, nextRing = 0;
  for (size_t t = 0; t < bones.tubes.size(); ++t) {
    const Tube& tube = bones.tubes[t];
    SCOPED_TRACE("tube " + std::to_string(t));
    ASSERT_EQ(tube.firstPoint, nextPoint);
    ASSERT_EQ(tube.firstRing, nextRing);
    ASSERT_GT(tube.segmentCount, 0);
    nextPoint += tube.ringCount * tube.sides;
    nextRing += tube.ringCount;
    if (tube.parent < 0) {
      EXPECT_TRUE(t == 0 || tube.kind == TubeKind::Root);
    } else {
      ASSERT_LT(tube.parent, static_cast<int32_t>(t));
      const Tube& parent = bones.tubes[static_cast<size_t>(tube.parent)];
      EXPECT_EQ(parent.depth + 1, tube.depth);
      EXPECT_EQ(parent.kind, tube.kind);
    }
    int32_t boundary = -1;
    for (int32_t r = 0; r < tube.ringCount; ++r) {
      const SkeletonRing& ring = bones.rings[static_cast<size_t>(tube.firstRing + r)];
      EXPECT_GT(ring.boundary, boundary);
      EXPECT_LE(ring.boundary, tube.segmentCount);
      boundary = ring.boundary;
      const host::Vector c{ring.centre.x, ring.centre.y, ring.centre.z};
      for (int32_t i = 0; i < tube.sides; ++i) {
        const double d = test::Distance(points[tube.firstPoint + r * tube.sides + i], c);
        ASSERT_NEAR(d, ring.radius, 1e-5 * (1 + std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z)))
            << "ring " << r << " point " << i;
      }
    }
    // The tube's polygons join its own points only.
    const int64_t polygonEnd =
        t + 1 < bones.tubes.size() ? bones.tubes[t + 1].firstPolygon : tree.polygonCount;
    ASSERT_LE(tube.firstPolygon, polygonEnd);
    for (int64_t p = tube.firstPolygon; p < polygonEnd; ++p) {
      for (const int32_t corner : {polygons[p].a, polygons[p].b, polygons[p].c, polygons[p].d}) {
        ASSERT_GE(corner, tube.firstPoint) << "polygon " << p;
        ASSERT_LT(corner, nextPoint) << "polygon " << p;
      }
    }
  }
  EXPECT_EQ(nextPoint, tree.pointCount);
  EXPECT_EQ(nextRing, static_cast<int32_t>(bones.rings.size()));
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(bones.leaves[s].size(), tree.instances[s].size()) << "slot " << s;
    for (const LeafOnTube& leaf : bones.leaves[s]) {
      ASSERT_GE(leaf.tube, 0);
      ASSERT_LT(leaf.tube, static_cast<int32_t>(bones.tubes.size()));
      const Tube& tube = bones.tubes[static_cast<size_t>(leaf.tube)];
      EXPECT_EQ(tube.kind, TubeKind::Branch);
      EXPECT_GE(leaf.segment, 0);
      EXPECT_LT(leaf.segment, tube.segmentCount);
    }
  }
}

class SkeletonOfShape : public testing::TestWithParam<Shape> {};

TEST_P(SkeletonOfShape, AgreesWithTheMeshAndIsTheSameOnAnyThreads) {
  const SkeletonBuild serial(ShapedTree(GetParam()));
  ASSERT_TRUE(serial.Outcome().Built()) << serial.Outcome().reason;
  ASSERT_GT(serial.Tree().pointCount, 65536) << "too small to be filled in parallel";
  ExpectConsistentWithMesh(serial);
  for (const int threads : {2, 8}) {
    const SkeletonBuild parallel(ShapedTree(GetParam()), threads);
    ASSERT_TRUE(parallel.Outcome().Built()) << parallel.Outcome().reason;
    EXPECT_TRUE(parallel.Bones() == serial.Bones()) << threads << " threads";
  }
}

TEST_P(SkeletonOfShape, LeavesWhatTheHostSeesBitIdentical) {
  for (const int threads : {1, 2, 8}) {
    BuildInput without = ShapedTree(GetParam());
    without.skeleton = false;
    const SkeletonBuild plain(without, threads);
    const SkeletonBuild recorded(ShapedTree(GetParam()), threads);
    ASSERT_TRUE(plain.Outcome().Built() && recorded.Outcome().Built());
    EXPECT_TRUE(plain.Bones() == Skeleton{}) << "recorded without being asked";
    EXPECT_TRUE(test::HostBytes(plain.Tree(), plain.Work()) ==
                test::HostBytes(recorded.Tree(), recorded.Work()))
        << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, SkeletonOfShape, testing::ValuesIn(SHAPES), test::CaseName{});

// Lengths alternating in sign make the profile rise again: rings in the middle of the tube
// are left out, and the boundaries of the rest skip them.
TEST(Skeleton, RingsLeftOutByTheMinimumRadiusAreSkippedInTheBoundaries) {
  BuildInput s = HandTree(false);
  s.branch.children = 0;
  s.branch.levels = 3;
  s.branch.segmentsPerLevel = 3;
  s.branch.limitDepth = true;
  s.branch.maxDepth = 8;
  s.branch.lengthRatio = -0.5f;
  // P ≈ 10, 5.6, 1.1, −3.3, −1.1, 1.1, 3.3, 2.2, 1.1, 0: start rings at k = 0, 1, 2, 7, 8.
  s.branch.minRadius = 1.5f;
  const SkeletonBuild built(s);
  ASSERT_TRUE(built.Outcome().Built()) << built.Outcome().reason;
  ExpectConsistentWithMesh(built);
  ASSERT_EQ(built.Bones().tubes.size(), 1u);
  EXPECT_EQ(built.Bones().tubes[0].segmentCount, 9);
  std::vector<int32_t> boundaries;
  for (const SkeletonRing& ring : built.Bones().rings) boundaries.push_back(ring.boundary);
  EXPECT_EQ(boundaries, (std::vector<int32_t>{0, 1, 2, 7, 8}));
}

// A build that fails records nothing; one that is not asked empties what the last recorded.
TEST(Skeleton, EmptyAfterAFailedOrUnaskedBuild) {
  BuildInput s = HandTree(true);
  BuiltTree tree;
  ASSERT_TRUE(BuildGeometry(s, tree).Built());
  EXPECT_FALSE(tree.skeleton.tubes.empty());
  test::ReleaseResults(tree);
  s.limits.maxPoints = 1;
  EXPECT_FALSE(BuildGeometry(s, tree).Built());
  EXPECT_TRUE(tree.skeleton == Skeleton{});
  s.limits = {};
  s.skeleton = false;
  ASSERT_TRUE(BuildGeometry(s, tree).Built());
  EXPECT_TRUE(tree.skeleton == Skeleton{});
  test::ReleaseResults(tree);
}

}  // namespace
}  // namespace sylvek
