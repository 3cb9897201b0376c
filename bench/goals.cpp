// Measures the speed and memory goals of the growth and prints each as
// "goal: measured (target)". Run it on an idle machine; it uses up to 8 threads.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/trees.h"
#include "host/fixed_array.h"
#include "host/operations.h"
#include "source/growth/driver.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
  double count = 0, fill = 0, total = 0;
  int64_t points = 0, polygons = 0;
};

// The best of a few builds: the least disturbed one.
Run Build(const sylvek::GrowthState& settings, int threads, int repeats) {
  Run best{1e30, 1e30, 1e30};
  for (int r = 0; r < repeats; ++r) {
    sylvek::GrowthState state = settings;
    host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
    host::AllocatePolygonObject(4, 1)->InsertUnder(generator);
    sylvek::BuildLimits limits;
    limits.threads = threads;
    const auto start = Clock::now();
    sylvek::BuildGeometry(state, generator, limits);
    const double total = Seconds(start);
    for (auto& slot : state.leafSlots) {
      for (auto* instance : slot.instances) host::FreeObject(instance);
    }
    best.points = state.branch.pointCount;
    best.polygons = state.branch.polygonCount;
    host::FreeObject(state.branch.mesh);
    host::FreeObject(generator);
    if (total < best.total) {
      best.total = total;
      best.count = state.countSeconds;
      best.fill = state.fillSeconds;
    }
  }
  return best;
}

int64_t MeshBytes(const Run& run) {
  return run.points * int64_t{sizeof(host::Vector)} +
         run.polygons * int64_t{sizeof(host::Polygon) + sizeof(host::UVWStruct)};
}

// Seconds to memset `bytes` of memory that was touched before, the machine's plain write speed.
double WarmMemset(size_t bytes) {
  std::vector<unsigned char> buffer(bytes, 1);
  double best = 1e30;
  for (int r = 0; r < 5; ++r) {
    const auto start = Clock::now();
    std::memset(buffer.data(), r, bytes);
    best = std::min(best, Seconds(start));
    if (buffer[bytes / 2] != static_cast<unsigned char>(r)) std::puts("");
  }
  return best;
}

double FreshMemset(size_t bytes) {
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    const auto start = Clock::now();
    void* memory = host::AllocateZeroed(bytes);
    std::memset(memory, r + 1, bytes);
    best = std::min(best, Seconds(start));
    host::FreeZeroed(memory, bytes);
  }
  return best;
}

// Peak resident memory of a child process that builds the tree once, less that of one that
// only starts, in bytes.
int64_t PeakBuildMemory(const sylvek::GrowthState& settings, bool build) {
  const pid_t child = fork();
  if (child == 0) {
    if (build) Build(settings, 1, 1);
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return int64_t{usage.ru_maxrss} * 1024;
}

void Goal(const char* goal, double measured, const char* target) {
  std::printf("%s: %.3f (%s)\n", goal, measured, target);
}

}  // namespace

int main() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int threads = static_cast<int>(std::min(8u, cores));
  std::printf("cores: %u, threads used: %d\n", cores, threads);
  for (const auto& [name, settings] : bench::AllTrees()) {
    const Run one = Build(settings, 1, name == "large" ? 3 : 20);
    std::printf("%s tree: %lld points, %lld polygons, %.1f MiB of mesh, build %.4f s\n",
                name.c_str(), static_cast<long long>(one.points),
                static_cast<long long>(one.polygons), MeshBytes(one) / 1048576.0, one.total);
    Goal(("counting share of a build, " + name).c_str(), one.count / one.total, "<= 0.05");
    if (name == "default") continue;
    const auto bytes = static_cast<size_t>(MeshBytes(one));
    const double warm = WarmMemset(bytes);
    Goal(("fill speed / warm memset speed, " + name).c_str(), warm / one.fill, ">= 0.5");
    Goal(("fill speed / fresh-allocation memset speed, " + name).c_str(),
         FreshMemset(bytes) / one.fill, "for reference");
    const Run many = Build(settings, threads, name == "large" ? 3 : 10);
    Goal(("speed-up on " + std::to_string(threads) + " threads, " + name).c_str(),
         one.total / many.total, ">= 5 on 8 threads");
    if (name == "large") {
      const double peak = static_cast<double>(PeakBuildMemory(settings, true) -
                                              PeakBuildMemory(settings, false));
      Goal("peak memory of a build / mesh bytes, large", peak / static_cast<double>(bytes),
           "<= 1.2 plus a few MiB");
    }
  }
  return 0;
}
