// Capsules along the thick tubes: how many, that they cover their rings, and their hull.
#include "app/export/colliders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "tests/export/skeleton_fixtures.h"

namespace app {
namespace {

using V = std::array<double, 3>;

double DistanceToSegment(const V& p, const Capsule& c) {
  V ab, ap;
  for (int k = 0; k < 3; ++k) {
    ab[k] = c.end[k] - c.start[k];
    ap[k] = p[k] - c.start[k];
  }
  const double length2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  double t = length2 > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  double d2 = 0;
  for (int k = 0; k < 3; ++k) d2 += (ap[k] - t * ab[k]) * (ap[k] - t * ab[k]);
  return std::sqrt(d2);
}

TEST(Colliders, DefaultRadiusIsAQuarterOfTheTrunksBase) {
  EXPECT_DOUBLE_EQ(DefaultColliderRadius(testing::SketchSkeleton()), 2.5);
  EXPECT_EQ(DefaultColliderRadius(sylvek::Skeleton{}), 0);
}

TEST(Colliders, OneCapsulePerStraightRunOfTheThickTubes) {
  const sylvek::Skeleton skeleton = testing::SketchSkeleton();
  const std::vector<Capsule> capsules = TubeCapsules(skeleton, DefaultColliderRadius(skeleton));
  ASSERT_EQ(capsules.size(), testing::SKETCH_CAPSULES);
  // The trunk's straight part, then its turned segment starting where the first ends.
  EXPECT_EQ(capsules[0].start, (V{0, 0, 0}));
  EXPECT_EQ(capsules[0].end, (V{0, 30, 0}));
  EXPECT_EQ(capsules[0].radius, 10);
  EXPECT_EQ(capsules[1].start, capsules[0].end);
  EXPECT_EQ(capsules[1].radius, 7);
  EXPECT_EQ(capsules[3].start, capsules[3].end);  // the twig's one thick ring: a sphere
  // A radius above every limb's leaves the trunk alone; one above the trunk's, nothing.
  EXPECT_EQ(TubeCapsules(skeleton, 5).size(), 2u);
  EXPECT_TRUE(TubeCapsules(skeleton, 10).empty());
}

// Every ring thicker than the radius lies within half its capsule's radius of the capsule's
// segment, the capsule at least as thick as the ring, for tubes of every bend.
TEST(Colliders, CapsulesCoverTheirRings) {
  for (const double bendDegrees : {0.0, 5.0, 15.0, 25.0, 60.0, 120.0}) {
    SCOPED_TRACE(bendDegrees);
    sylvek::Skeleton skeleton;
    sylvek::Tube tube;
    tube.sides = 4;
    tube.ringCount = 24;
    skeleton.tubes.push_back(tube);
    double angle = 0, x = 0, y = 0;
    for (int r = 0; r < tube.ringCount; ++r) {
      skeleton.rings.push_back(
          {{static_cast<float>(x), static_cast<float>(y), 0}, static_cast<float>(12 - 0.4 * r), r});
      angle += bendDegrees * std::numbers::pi / 180 / 6;
      x += 5 * std::sin(angle);
      y += 5 * std::cos(angle);
    }
    const std::vector<Capsule> capsules = TubeCapsules(skeleton, 3);
    ASSERT_FALSE(capsules.empty());
    if (bendDegrees == 0) {
      EXPECT_EQ(capsules.size(), 1u);
    }
    for (const sylvek::SkeletonRing& ring : skeleton.rings) {
      if (ring.radius <= 3) continue;
      const V centre{ring.centre.x, ring.centre.y, ring.centre.z};
      bool covered = false;
      for (const Capsule& c : capsules) {
        covered = covered || (c.radius >= ring.radius &&
                              DistanceToSegment(centre, c) <= 0.5 * c.radius + 1e-9);
      }
      EXPECT_TRUE(covered) << "ring " << ring.boundary;
    }
  }
}

TEST(Colliders, FileSpaceIsMirroredAndScaled) {
  const std::vector<Capsule> host = {{{1, 2, 3}, {4, 5, 6}, 10}};
  host::Matrix shifted;
  shifted.offset = {100, 0, 0};
  const std::vector<Capsule> file = CapsulesInFile(host, shifted, 0.01);
  ASSERT_EQ(file.size(), 1u);
  EXPECT_NEAR(file[0].start[0], 1.01, 1e-12);
  EXPECT_NEAR(file[0].start[2], -0.03, 1e-12);
  EXPECT_NEAR(file[0].end[1], 0.05, 1e-12);
  EXPECT_NEAR(file[0].radius, 0.1, 1e-12);
  const nlohmann::ordered_json json = CollidersJson(file);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["start"].size(), 3u);
  EXPECT_EQ(json[0]["radius"], file[0].radius);
}

// The hull of each capsule is a closed prism around it: every corner is as far from the axis as
// the hexagon's corner (a capsule without length stands upright), and every edge is shared.
TEST(Colliders, HullIsAClosedPrismAroundEachCapsule) {
  const std::vector<Capsule> capsules = {{{0, 0, 0}, {0, 10, 0}, 2}, {{5, 5, 5}, {5, 5, 5}, 1}};
  const CollisionHull hull = CollisionHullOf(capsules);
  ASSERT_EQ(hull.positions.size(), 2u * 12 * 3);
  ASSERT_EQ(hull.triangles.size(), 2u * 20 * 3);
  for (size_t k = 0; k < capsules.size(); ++k) {
    const Capsule& c = capsules[k];
    for (size_t v = 12 * k; v < 12 * (k + 1); ++v) {
      const V p{hull.positions[3 * v], hull.positions[3 * v + 1], hull.positions[3 * v + 2]};
      const V dx{p[0] - c.start[0], 0, p[2] - c.start[2]};  // both axes are vertical
      EXPECT_NEAR(std::hypot(dx[0], dx[2]), c.radius / std::cos(std::numbers::pi / 6), 1e-5);
    }
  }
  // Closed: every edge is shared by exactly two triangles, once each way.
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  for (size_t t = 0; t < hull.triangles.size(); t += 3) {
    for (int e = 0; e < 3; ++e) ++edges[{hull.triangles[t + e], hull.triangles[t + (e + 1) % 3]}];
  }
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
  }
}

}  // namespace
}  // namespace app
