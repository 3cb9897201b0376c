// Checks the growth's own sine and cosine against the C library's on all 2^32 floats, and its arc
// tangent over a structured sweep and the special cases, then times them against the library.
// Under GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA the library answers with its variant without fused
// steps, and the inputs where that one differs from ours are listed: those are the inputs where
// a tree would change between processors with and without FMA.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "source/growth/trig.h"

namespace {

constexpr unsigned THREADS = 6;
constexpr size_t LISTED = 64;

struct Mismatches {
  std::mutex lock;
  std::vector<uint32_t> inputs;
  std::atomic<uint64_t> count{0};
  void Add(uint32_t input) {
    count.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard guard(lock);
    if (inputs.size() < LISTED) inputs.push_back(input);
  }
};

bool SameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Every float, in THREADS interleaved blocks; check(bits) reports a mismatch by returning false.
template <typename Check>
void EveryFloat(Check check) {
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < THREADS; ++t) {
    workers.emplace_back([t, &check] {
      for (uint64_t i = t; i <= UINT32_MAX; i += THREADS) check(static_cast<uint32_t>(i));
    });
  }
  for (std::thread& w : workers) w.join();
}

void Report(const char* what, Mismatches& m) {
  std::sort(m.inputs.begin(), m.inputs.end());
  std::printf("%-28s %llu mismatches\n", what, static_cast<unsigned long long>(m.count.load()));
  for (uint32_t bits : m.inputs) {
    std::printf("  0x%08x  %.9g\n", bits, static_cast<double>(std::bit_cast<float>(bits)));
  }
}

uint64_t CheckSineCosine() {
  Mismatches sine;
  Mismatches cosine;
  Mismatches both;
  EveryFloat([&](uint32_t bits) {
    const float x = std::bit_cast<float>(bits);
    const float s = sylvek::Sine(x);
    const float c = sylvek::Cosine(x);
    float ss = 0;
    float cc = 0;
    sylvek::SineCosine(x, ss, cc);
    const bool nan = std::isnan(s) && std::isnan(sinf(x));
    if (!SameBits(s, sinf(x)) && !nan) sine.Add(bits);
    if (!SameBits(c, cosf(x)) && !(std::isnan(c) && std::isnan(cosf(x)))) cosine.Add(bits);
    if (!SameBits(ss, s) || !SameBits(cc, c)) both.Add(bits);
  });
  Report("Sine against sinf", sine);
  Report("Cosine against cosf", cosine);
  Report("SineCosine against both", both);
  return sine.count + cosine.count + both.count;
}

// Floats spread over every binade and sign, with the quadrant boundaries' neighbours.
std::vector<float> SweepValues() {
  std::vector<float> v;
  for (uint32_t exponent = 0; exponent <= 255; ++exponent) {
    for (uint32_t mantissa : {0u, 1u, 0x2aaaaau, 0x400000u, 0x555555u, 0x7ffffeu, 0x7fffffu}) {
      const uint32_t bits = exponent << 23 | mantissa;
      v.push_back(std::bit_cast<float>(bits));
      v.push_back(-std::bit_cast<float>(bits));
    }
  }
  for (float f : {1.0f, 0.4375f, 0.6875f, 1.1875f, 2.4375f}) {
    for (int step = -3; step <= 3; ++step) {
      const auto bits = static_cast<uint32_t>(static_cast<int64_t>(std::bit_cast<uint32_t>(f)) + step);
      v.push_back(std::bit_cast<float>(bits));
      v.push_back(-std::bit_cast<float>(bits));
    }
  }
  return v;
}

uint64_t CheckAtan2() {
  // x = 1 is the one-argument arc tangent: every float of y.
  Mismatches unit;
  EveryFloat([&](uint32_t bits) {
    const float y = std::bit_cast<float>(bits);
    const float got = sylvek::Atan2(y, 1.0f);
    const float want = atan2f(y, 1.0f);
    if (!SameBits(got, want) && !(std::isnan(got) && std::isnan(want))) unit.Add(bits);
  });
  Report("Atan2(y, 1) against atan2f", unit);
  Mismatches grid;
  const std::vector<float> values = SweepValues();
  for (float y : values) {
    for (float x : values) {
      const float got = sylvek::Atan2(y, x);
      const float want = atan2f(y, x);
      if (!SameBits(got, want) && !(std::isnan(got) && std::isnan(want))) {
        grid.Add(std::bit_cast<uint32_t>(y));
      }
    }
  }
  Report("Atan2 grid (y listed)", grid);
  // Pairs from a fixed sequence, mostly of unit-length directions as the growth asks for.
  Mismatches pairs;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < THREADS; ++t) {
    workers.emplace_back([t, &pairs] {
      uint64_t state = 0x9E3779B97F4A7C15ull * (t + 1);
      for (uint64_t i = 0; i < (1ull << 28) / THREADS; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const auto y = std::bit_cast<float>(static_cast<uint32_t>(state >> 32));
        const auto x = std::bit_cast<float>(static_cast<uint32_t>(state));
        const float angle = static_cast<float>(state >> 40) * 0x1p-24f * 6.2831853f;
        const float uy = std::sin(angle);
        const float ux = std::cos(angle);
        for (auto [a, b] : {std::pair{y, x}, std::pair{uy, ux}}) {
          const float got = sylvek::Atan2(a, b);
          const float want = atan2f(a, b);
          if (!SameBits(got, want) && !(std::isnan(got) && std::isnan(want))) {
            pairs.Add(std::bit_cast<uint32_t>(a));
          }
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  Report("Atan2 2^29 pairs (y listed)", pairs);
  return unit.count + grid.count + pairs.count;
}

template <typename F>
double NanosPerCall(F f) {
  constexpr int N = 1 << 24;
  volatile float sink = 0;
  const auto start = std::chrono::steady_clock::now();
  float acc = 0;
  for (int i = 0; i < N; ++i) acc += f(static_cast<float>(i) * 0x1p-20f - 8.0f);
  sink = acc;
  (void)sink;
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / N;
}

void Time() {
  const double ours = NanosPerCall([](float x) { return sylvek::Sine(x); });
  const double lib = NanosPerCall([](float x) { return sinf(x); });
  const double oursC = NanosPerCall([](float x) { return sylvek::Cosine(x); });
  const double libC = NanosPerCall([](float x) { return cosf(x); });
  const double oursA = NanosPerCall([](float x) { return sylvek::Atan2(x, 1.5f - x); });
  const double libA = NanosPerCall([](float x) { return atan2f(x, 1.5f - x); });
  const double fused = NanosPerCall([](float x) {
    const double d = static_cast<double>(x);
    return static_cast<float>(std::fma(d, d, d));
  });
  const double plain = NanosPerCall([](float x) {
    const double d = static_cast<double>(x);
    return static_cast<float>(d * d + d);
  });
  std::printf("Sine   %.2f ns, sinf   %.2f ns, ratio %.2f\n", ours, lib, ours / lib);
  std::printf("Cosine %.2f ns, cosf   %.2f ns, ratio %.2f\n", oursC, libC, oursC / libC);
  std::printf("Atan2  %.2f ns, atan2f %.2f ns, ratio %.2f\n", oursA, libA, oursA / libA);
  std::printf("std::fma %.2f ns against a*b+c %.2f ns, ratio %.2f\n", fused, plain, fused / plain);
}

}  // namespace

int main() {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t bad = CheckSineCosine() + CheckAtan2();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("checked in %.1f s\n", took.count());
  Time();
  return bad == 0 ? 0 : 1;
}
