// The box of the points is the single pass's, bit for bit, on any number of threads.
#include "source/growth/bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace sylvek {
namespace {

bool SameBits(const host::Vector& a, const host::Vector& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(Bounds, AnyThreadCountGivesTheSinglePassBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::vector<host::Vector>> table = {
      {{1, 2, 3}},
      {{0, 0, 0}, {-0.0, -0.0, -0.0}, {0, -0.0, 0}, {-0.0, 0, -0.0}, {0, 0, 0}, {-0.0, 0, 0}},
      {{-0.0, 1, 0}, {5, nan, -2}, {0, -3, nan}, {-0.0, 4, 7}, {nan, nan, nan}, {-9, 0, 1}},
      {{nan, 1, 2}, {-4, 0, 9}, {3, -0.0, -1}, {2, 8, nan}},  // a NaN at the first point stays
  };
  for (size_t c = 0; c < table.size(); ++c) {
    const auto& points = table[c];
    const auto count = static_cast<int64_t>(points.size());
    const Bounds single = BoundsOf(points.data(), count, 1);
    for (int threads : {2, 3, 5, 16}) {
      const Bounds many = BoundsOf(points.data(), count, threads);
      EXPECT_TRUE(SameBits(many.min, single.min)) << "case " << c << ", " << threads << " threads";
      EXPECT_TRUE(SameBits(many.max, single.max)) << "case " << c << ", " << threads << " threads";
    }
  }
  const Bounds mixed = BoundsOf(table[2].data(), 6, 1);
  EXPECT_EQ(mixed.min.x, -9);
  EXPECT_EQ(mixed.max.y, 4);
  EXPECT_EQ(mixed.min.z, -2);
  EXPECT_FALSE(std::signbit(BoundsOf(table[1].data(), 6, 1).min.x));  // the first zero stays
  EXPECT_TRUE(std::isnan(BoundsOf(table[3].data(), 4, 3).min.x));
}

}  // namespace
}  // namespace sylvek
