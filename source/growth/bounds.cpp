// The bounding box of a mesh's points.
#include "source/growth/bounds.h"

#include <algorithm>
#include <vector>

#include "host/thread_pool.h"

namespace sylvek {
namespace {

void ExtendMin(host::Vector& min, const host::Vector& p) {
  if (p.x < min.x) min.x = p.x;
  if (p.y < min.y) min.y = p.y;
  if (p.z < min.z) min.z = p.z;
}

void ExtendMax(host::Vector& max, const host::Vector& p) {
  if (p.x > max.x) max.x = p.x;
  if (p.y > max.y) max.y = p.y;
  if (p.z > max.z) max.z = p.z;
}

}  // namespace

// Every chunk starts from the first point and the chunks are joined in order: the first point
// that attains a bound is the same one a single pass finds.
Bounds BoundsOf(const host::Vector* points, int64_t count, int threads) {
  const host::Vector first = points[0];
  const int64_t chunks = std::clamp<int64_t>(threads, 1, count);
  std::vector<Bounds> boxes(static_cast<size_t>(chunks), Bounds{first, first});
  auto scan = [&](int64_t chunk) {
    Bounds& box = boxes[static_cast<size_t>(chunk)];
    const int64_t end = count * (chunk + 1) / chunks;
    for (int64_t i = std::max<int64_t>(1, count * chunk / chunks); i < end; ++i) {
      ExtendMin(box.min, points[i]);
      ExtendMax(box.max, points[i]);
    }
  };
  host::ParallelFor(static_cast<size_t>(chunks), static_cast<unsigned>(chunks),
                    [&](size_t chunk) { scan(static_cast<int64_t>(chunk)); });
  Bounds whole{first, first};
  for (const Bounds& box : boxes) {
    ExtendMin(whole.min, box.min);
    ExtendMax(whole.max, box.max);
  }
  return whole;
}

}  // namespace sylvek
