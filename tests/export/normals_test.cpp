// Tests of the corner normals where a point's polygons meet at angles on both sides of the
// smoothing angle: each corner averages only the polygons within the angle of its own.
#include "app/export/normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/operations.h"

namespace app {
namespace {

using V = host::Vector;

V Cross(V a, V b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V Unit(V a) {
  const double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return {a.x / l, a.y / l, a.z / l};
}
V Plus(V a, V b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Three triangles fanned around point 0 and folded: A and B meet at 35 degrees, B and C at 36,
// A and C at 58.
constexpr V FAN[5] = {{0, 0, 0}, {1, 0, 0}, {0.5, 0, 0.866}, {-0.5, -0.6, 0.866}, {-1, -1.6, 0}};

TEST(CornerNormals, EachCornerAveragesThePolygonsWithinTheAngleOfItsOwn) {
  // A triangle's normal weighted by its area, as cross(b - a, c - a) is.
  const V a = Cross(FAN[1], FAN[2]), b = Cross(FAN[2], FAN[3]), c = Cross(FAN[3], FAN[4]);
  const V ab = Unit(Plus(a, b));
  struct Case {
    double degrees;
    V atCenter[3];  // the corner at point 0 of A, B and C
  };
  const V all = Unit(Plus(Plus(a, b), c));
  const Case cases[] = {
      {45, {ab, all, Unit(Plus(b, c))}},
      {90, {all, all, all}},
      {20, {Unit(a), Unit(b), Unit(c)}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.degrees);
    host::PolygonObject* fan = host::AllocatePolygonObject(5, 3);
    for (int i = 0; i < 5; ++i) fan->Points()[i] = FAN[i];
    for (int k = 0; k < 3; ++k) fan->Polygons()[k] = {0, k + 1, k + 2, k + 2};
    host::SetPhong(fan, true, true, test.degrees * std::numbers::pi / 180);
    for (const unsigned threads : {1u, 4u}) {
      const std::vector<Normal3f> n = CornerNormals(*fan, SmoothingAngle(*fan), threads);
      for (int k = 0; k < 3; ++k) {
        const Normal3f& got = n[4 * static_cast<size_t>(k)];
        EXPECT_NEAR(got.x, test.atCenter[k].x, 1e-6) << "polygon " << k;
        EXPECT_NEAR(got.y, test.atCenter[k].y, 1e-6) << "polygon " << k;
        EXPECT_NEAR(got.z, test.atCenter[k].z, 1e-6) << "polygon " << k;
      }
      // Point 1 is A's alone; point 4 is C's alone.
      EXPECT_NEAR(n[1].y, Unit(a).y, 1e-6);
      EXPECT_NEAR(n[4 * 2 + 2].x, Unit(c).x, 1e-6);
    }
    host::FreeObject(fan);
  }
}

}  // namespace
}  // namespace app
