// Looking up and filling a FrameCache.
#pragma once

#include <algorithm>
#include <cstdint>

#include "source/growth/records.h"

namespace sylvek {

// At most this many frames are kept; the rest are computed each time.
constexpr int64_t CACHED_FRAMES = 4096;

// Sets the cache up for `rows` rows of `perRow` frames from row `first`, once.
inline void PrepareFrameCache(FrameCache& cache, int64_t first, int64_t rows, int64_t perRow) {
  if (!cache.frames.empty()) return;
  cache.first = first;
  cache.perRow = perRow;
  const int64_t wanted = rows > 0 && perRow > 0 ? std::min(rows * perRow, CACHED_FRAMES) : 1;
  cache.frames.resize(static_cast<size_t>(wanted));
  cache.known.assign(cache.frames.size(), 0);
}

// The frame at (row, column), made by `make()` the first time it is asked for.
template <typename Make>
Frame CachedFrame(FrameCache& cache, int64_t row, int64_t column, const Make& make) {
  const int64_t entry = (row - cache.first) * cache.perRow + column;
  if (entry < 0 || entry >= static_cast<int64_t>(cache.frames.size())) return make();
  const auto at = static_cast<size_t>(entry);
  if (!cache.known[at]) {
    cache.frames[at] = make();
    cache.known[at] = 1;
  }
  return cache.frames[at];
}

}  // namespace sylvek
