#include "host/kept_regions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace host {
namespace {

constexpr size_t MiB = size_t{1} << 20;

// A kept region lent to a smaller array comes back whole: the next array of its own size gets
// it again instead of fresh pages, however the sizes of a rebuild interleave.
TEST(KeptRegions, ALentRegionComesBackWhole) {
  ReleaseKeptRegions();
  char* large = static_cast<char*>(AllocateLarge(42 * MiB, Pages::Populated));
  ASSERT_NE(large, nullptr);
  std::memset(large, 7, 42 * MiB);
  FreeLarge(large, 42 * MiB);

  char* smaller = static_cast<char*>(AllocateZeroed(34 * MiB));
  EXPECT_EQ(smaller, large) << "the kept region serves a smaller array";
  EXPECT_EQ(smaller[0], 0);
  EXPECT_EQ(smaller[34 * MiB - 1], 0) << "zeroed as far as asked";
  FreeLarge(smaller, 34 * MiB);

  char* again = static_cast<char*>(AllocateLarge(42 * MiB));
  EXPECT_EQ(again, large) << "the whole region came back";
  again[42 * MiB - 1] = 1;  // still mapped to its end
  FreeLarge(again, 42 * MiB);
  ReleaseKeptRegions();
}

}  // namespace
}  // namespace host
