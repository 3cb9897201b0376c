// The memo of counting: what a call's subtree adds to the counters, by the call's depth,
// segment, side count and radius scale, which alone decide it (no count depends on geometry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "source/growth/subtrees.h"

namespace sylvek {

struct CountKey {
  int32_t depth;
  int32_t k;
  int32_t sides;
  uint32_t radiusBits;
  friend bool operator==(const CountKey&, const CountKey&) = default;
};

// An open-addressed table: counting asks it once per call it does not walk, so a lookup must
// cost next to nothing, and a small tree's few entries must not cost an allocation each.
class CountMemo {
 public:
  const PassCounters* Find(const CountKey& key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (!slot.used) return nullptr;
      if (slot.key == key) return &slot.value;
    }
  }

  // `key` must not be in the table yet.
  void Insert(const CountKey& key, const PassCounters& value) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    size_t i = Home(key);
    while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = {key, value, true};
    ++used_;
  }

 private:
  struct Slot {
    CountKey key;
    PassCounters value;
    bool used = false;
  };

  size_t Home(const CountKey& key) const {
    uint64_t h = static_cast<uint32_t>(key.depth);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(key.k);
    h = h * 0x9E3779B97F4A7C15ull + static_cast<uint32_t>(key.sides);
    h = h * 0x9E3779B97F4A7C15ull + key.radiusBits;
    return static_cast<size_t>(h ^ (h >> 29)) & (slots_.size() - 1);
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old) {
      if (slot.used) Insert(slot.key, slot.value);
    }
  }

  std::vector<Slot> slots_;  // a power of two of them, at most half used
  size_t used_ = 0;
};

}  // namespace sylvek
