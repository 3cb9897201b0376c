// Measures the impostor against the build of its tree and prints each goal as
// "goal: measured (target)": the medium tree, the default impostor options.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/core/tree_output.h"
#include "app/impostor/impostor.h"
#include "bench/trees.h"
#include "host/operations.h"
#include "host/thread_pool.h"
#include "source/growth/driver.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The medium tree with one leaf source, under an output object as a build hands it over.
struct Medium {
  // Both objects are owned here. The output starts as an empty placeholder, so every round of the
  // constructor can free the one before it.
  host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
  host::BaseObject* output = host::AllocateObject(host::OBJECT_NULL);
  app::TreeOutput tree;
  double buildSeconds = 1e30;  // the best of a few builds

  explicit Medium(int threads) {
    host::AllocatePolygonObject(4, 1)->InsertUnder(generator);
    for (int r = 0; r < 3; ++r) {
      sylvek::BuildInput input = bench::MediumTree();
      input.limits.threads = threads;
      input.leafSources = sylvek::LeafSourcesOf(generator);
      sylvek::BuiltTree built;
      // The clock starts once settings and leaf sources are ready, so only BuildGeometry is timed,
      // not the move under the output.
      const auto start = Clock::now();
      sylvek::BuildGeometry(input, built);
      buildSeconds = std::min(buildSeconds, Seconds(start));
      host::FreeObject(output);
      output = host::AllocateObject(host::OBJECT_NULL);
      built.mesh->InsertUnder(output);
      for (auto* instance : built.instances[0]) instance->InsertUnder(output);
      // The output holds these objects now, so built gives up its pointers to them.
      built.mesh = nullptr;
      built.instances[0].clear();
    }
    // Set only after the last round, because each round frees the output before it.
    tree.output = output;
    tree.leafSources[0] = static_cast<host::PolygonObject*>(generator->FirstChild());
  }
  ~Medium() {
    host::FreeObject(output);
    host::FreeObject(generator);
  }
};

// The target is printed as given and never compared with the measurement, so a missed goal does
// not change the exit code.
void Goal(const std::string& goal, double measured, const char* target) {
  std::printf("%s: %.3f (%s)\n", goal.c_str(), measured, target);
}

}  // namespace

int main() {
  // At most 8 threads: 16 cores give 8, 4 cores give 4. Build and render use the same number,
  // which keeps their ratio fair.
  const int threads = static_cast<int>(std::min(8u, host::CoreCount()));
  const Medium medium(threads);
  app::ImpostorOptions options;
  options.threads = threads;
  double render = 1e30;
  for (int r = 0; r < 3; ++r) {
    // A fresh impostor each round, so no round starts from an already filled one.
    app::Impostor impostor;
    std::string error;
    const auto start = Clock::now();
    if (!app::RenderImpostor(medium.tree, options, &impostor, &error)) {
      std::fprintf(stderr, "impostor: %s\n", error.c_str());
      return 1;
    }
    render = std::min(render, Seconds(start));
  }
  const std::string what = "medium tree, " + std::to_string(options.atlasSize) + " px, " +
                           std::to_string(options.views) + " views, " + std::to_string(threads) +
                           " threads";
  Goal("impostor render seconds, " + what, render, "a few seconds");
  // Best render over best build: 3 s against 1.5 s prints 2.000.
  Goal("impostor render time / build time, " + what, render / medium.buildSeconds, "for reference");
  return 0;
}
