// Adding to the counters of a counting-and-placing pass, which pieces on several threads share.
#pragma once

#include <atomic>
#include <cstddef>

namespace app {

// Whether a pass over `count` items in pieces of `piece` may run on more than one thread.
inline bool SharedCounters(size_t count, size_t piece, unsigned threads) {
  return threads > 1 && count > piece;
}

// Adds 1 to `counter` and gives its value before: atomically when `shared`, plainly otherwise,
// since a locked add costs more than the rest of a small tree's step.
template <class T>
T Bump(T& counter, bool shared) {
  if (!shared) return counter++;
  return std::atomic_ref<T>(counter).fetch_add(1, std::memory_order_relaxed);
}

}  // namespace app
