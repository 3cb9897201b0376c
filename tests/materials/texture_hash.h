// A 64-bit FNV-1a hash of bytes, to pin generated images in tests.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

inline uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

template <typename Pixels>
uint64_t HashOf(const Pixels& pixels) {
  return Fnv1a({reinterpret_cast<const char*>(pixels.data()), pixels.size()});
}

}  // namespace app
