// Tests of the simplifier on a level's mesh: it reaches towards its target, keeps the mesh's
// place, and no triangle takes UVs from both sides of the texture's seam.
#include "app/lod/simplify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "host/ids.h"
#include "host/operations.h"
#include "host/tags.h"

namespace app {
namespace {

constexpr int SIDES = 16;
constexpr int RINGS = 12;

// A straight tube of SIDES × (RINGS − 1) quadrangles, wound and mapped as the tree's: u runs
// from 0 to 2 around a ring, so the last column meets the first at the seam u = 2 ≡ 0.
std::unique_ptr<host::PolygonObject> Tube() {
  std::unique_ptr<host::PolygonObject> tube(
      host::AllocatePolygonObject(SIDES * RINGS, SIDES * (RINGS - 1)));
  for (int r = 0; r < RINGS; ++r) {
    for (int i = 0; i < SIDES; ++i) {
      const double a = 2 * std::numbers::pi * i / SIDES;
      tube->Points()[r * SIDES + i] = {5 * std::cos(a), 10.0 * r, 5 * std::sin(a)};
    }
  }
  host::BaseTag* tag = host::AttachVariableTag(tube.get(), host::TAG_UVW, tube->PolygonCount());
  const host::UVWHandle uvw = host::UVWWriteHandle(tag);
  for (int r = 0; r + 1 < RINGS; ++r) {
    for (int i = 0; i < SIDES; ++i) {
      const int j = (i + 1) % SIDES;
      const int q = r * SIDES + i;
      tube->Polygons()[q] = {r * SIDES + i, (r + 1) * SIDES + i, (r + 1) * SIDES + j,
                             r * SIDES + j};
      const double u0 = 2.0 * i / SIDES, u1 = 2.0 * (i + 1) / SIDES;
      const double v0 = 1 - double(r) / (RINGS - 1), v1 = 1 - double(r + 1) / (RINGS - 1);
      host::SetUVW(uvw, q, {{u0, v0, 0}, {u0, v1, 0}, {u1, v1, 0}, {u1, v0, 0}});
    }
  }
  return tube;
}

TEST(SimplifyMesh, ReachesTowardsItsTargetAndKeepsSeamsApart) {
  const std::unique_ptr<host::PolygonObject> tube = Tube();
  const size_t triangles = TriangleCount(*tube);
  ASSERT_EQ(triangles, size_t{2 * SIDES * (RINGS - 1)});
  const std::unique_ptr<host::PolygonObject> simpler = SimplifyMesh(*tube, triangles / 4);
  ASSERT_NE(simpler, nullptr);
  EXPECT_LT(TriangleCount(*simpler), triangles / 2);
  EXPECT_GT(TriangleCount(*simpler), 0u);
  const auto* uvw = static_cast<const host::UVWTag*>(simpler->FindTag(host::TAG_UVW));
  ASSERT_NE(uvw, nullptr);
  ASSERT_EQ(uvw->Count(), simpler->PolygonCount());
  for (int32_t i = 0; i < simpler->PolygonCount(); ++i) {
    const host::Polygon& p = simpler->Polygons()[i];
    EXPECT_EQ(p.c, p.d) << i;  // triangles
    const host::UVWStruct& t = uvw->Entry(i);
    const double low = std::min({t.a.x, t.b.x, t.c.x}), high = std::max({t.a.x, t.b.x, t.c.x});
    // A triangle across the seam would take u near 0 and near 2 and smear the whole texture.
    EXPECT_LT(high - low, 1.0) << "triangle " << i;
    for (const int32_t point : {p.a, p.b, p.c}) {
      const host::Vector& q = simpler->Points()[point];
      EXPECT_NEAR(std::hypot(q.x, q.z), 5.0, 1e-9) << "a point off the tube";
    }
  }
}

TEST(SimplifyMesh, LeavesAMeshWithinItsTargetAlone) {
  const std::unique_ptr<host::PolygonObject> tube = Tube();
  EXPECT_EQ(SimplifyMesh(*tube, TriangleCount(*tube)), nullptr);
}

}  // namespace
}  // namespace app
