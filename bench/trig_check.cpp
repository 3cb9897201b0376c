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
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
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
  Mismatches library;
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
    float ls = 0;
    float lc = 0;
    sincosf(x, &ls, &lc);
    if (!SameBits(ss, s) || !SameBits(cc, c)) both.Add(bits);
    if (!(SameBits(ls, s) || nan) || !(SameBits(lc, c) || std::isnan(lc))) library.Add(bits);
  });
  Report("Sine against sinf", sine);
  Report("Cosine against cosf", cosine);
  Report("SineCosine against both", both);
  Report("Sine, Cosine against sincosf", library);
  return sine.count + cosine.count + both.count + library.count;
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
      const auto bits =
          static_cast<uint32_t>(static_cast<int64_t>(std::bit_cast<uint32_t>(f)) + step);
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
  constexpr int N = 1 << 22;
  volatile float sink = 0;
  const auto start = std::chrono::steady_clock::now();
  float acc = 0;
  for (int i = 0; i < N; ++i) acc += f(static_cast<float>(i) * 0x1p-18f - 8.0f);
  sink = acc;
  (void)sink;
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / N;
}

// The fastest of several interleaved runs of each, as the machine is shared.
template <typename Ours, typename Theirs>
void Compare(const char* what, Ours ours, Theirs theirs) {
  double a = 1e9;
  double b = 1e9;
  for (int run = 0; run < 7; ++run) {
    a = std::min(a, NanosPerCall(ours));
    b = std::min(b, NanosPerCall(theirs));
  }
  std::printf("%-34s %6.2f ns against %6.2f ns, ratio %.2f\n", what, a, b, a / b);
}

void Time() {
  Compare(
      "Sine against sinf", [](float x) { return sylvek::Sine(x); },
      [](float x) { return sinf(x); });
  Compare(
      "Cosine against cosf", [](float x) { return sylvek::Cosine(x); },
      [](float x) { return cosf(x); });
  Compare(
      "SineCosine against sincosf",
      [](float x) {
        float s = 0;
        float c = 0;
        sylvek::SineCosine(x, s, c);
        return s + c;
      },
      [](float x) {
        float s = 0;
        float c = 0;
        sincosf(x, &s, &c);
        return s + c;
      });
  Compare(
      "Atan2 against atan2f", [](float x) { return sylvek::Atan2(x, 1.5f - x); },
      [](float x) { return atan2f(x, 1.5f - x); });
  // What taking every step fused would cost: a call, and without FMA a software one.
  Compare(
      "std::fma against a*b+c",
      [](float x) {
        const double d = static_cast<double>(x);
        return static_cast<float>(std::fma(d, d, d));
      },
      [](float x) {
        const double d = static_cast<double>(x);
        return static_cast<float>(d * d + d);
      });
}

}  // namespace

// `--time` skips the checks.
int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--time") {
    Time();
    return 0;
  }
  const auto start = std::chrono::steady_clock::now();
  const uint64_t bad = CheckSineCosine() + CheckAtan2();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("checked in %.1f s\n", took.count());
  Time();
  return bad == 0 ? 0 : 1;
}
