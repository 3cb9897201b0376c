// Google Benchmark cases: counting, filling, parallel filling and glb export at three sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "app/core/tree_output.h"
#include "app/export/gltf.h"
#include "bench/trees.h"
#include "host/operations.h"
#include "source/growth/driver.h"

namespace {

// Grows trees of three sizes through sylvek::BuildGeometry and reports how long counting, filling
// and writing a glb take. Each case sends its size through Grow, which picks the settings, hangs
// one leaf source under a new generator and leaves the results in a Built that frees them. The
// count and fill cases report the seconds the build itself recorded, so set-up and freeing stay
// out of their figures. The export case grows its tree once and times only the repeated writes.
sylvek::BuildInput TreeOfSize(int64_t size) {
  if (size == 0) return bench::DefaultTree();
  return size == 1 ? bench::MediumTree() : bench::LargeTree();
}

struct Built {
  sylvek::BuiltTree tree;
  host::BaseObject* generator = nullptr;
  ~Built() {
    for (auto& list : tree.instances) {
      for (auto* instance : list) host::FreeObject(instance);
    }
    host::FreeObject(tree.mesh);
    host::FreeObject(generator);
  }
};

void Grow(Built& built, int64_t size, int threads, int64_t maxPoints = INT32_MAX) {
  sylvek::BuildInput input = TreeOfSize(size);
  // Overwrites the pointer without freeing, so each Built may be grown only once.
  built.generator = host::AllocateObject(host::OBJECT_NULL);
  // The leaf source has to be in place before LeafSourcesOf looks under the generator.
  host::AllocatePolygonObject(4, 1)->InsertUnder(built.generator);
  input.limits.threads = threads;
  input.limits.maxPoints = maxPoints;
  input.leafSources = sylvek::LeafSourcesOf(built.generator);
  sylvek::BuildGeometry(input, built.tree);
}

// Each pass timed by the driver itself, so the cases split one build.
void BM_Count(benchmark::State& state) {
  for (auto _ : state) {
    Built built;
    // No point allowed: the build stops after counting.
    Grow(built, state.range(0), 1, 0);
    state.SetIterationTime(built.tree.countSeconds);
  }
}

void BM_Fill(benchmark::State& state) {
  for (auto _ : state) {
    Built built;
    Grow(built, state.range(0), static_cast<int>(state.range(1)));
    state.SetIterationTime(built.tree.fillSeconds);
  }
}

void BM_ExportGlb(benchmark::State& state) {
  Built built;
  Grow(built, state.range(0), 8);
  host::BaseObject* output = host::AllocateObject(host::OBJECT_NULL);
  built.tree.mesh->InsertUnder(output);
  for (auto* instance : built.tree.instances[0]) instance->InsertUnder(output);
  // The mesh and instances now hang under output; dropping the pointers keeps ~Built from freeing
  // them a second time.
  built.tree.mesh = nullptr;
  built.tree.instances[0].clear();
  app::TreeOutput tree;
  tree.output = output;
  tree.leafSources[0] = static_cast<host::PolygonObject*>(built.generator->FirstChild());
  const auto path = std::filesystem::temp_directory_path() / "sylvek_bench.glb";
  std::string error;
  for (auto _ : state) {
    if (!app::WriteGltf(tree, path, {}, &error)) state.SkipWithError(error.c_str());
  }
  std::filesystem::remove(path);
  host::FreeObject(output);
}

}  // namespace

BENCHMARK(BM_Count)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);
// Three sizes times two thread counts give six cases.
BENCHMARK(BM_Fill)
    ->ArgsProduct({{0, 1, 2}, {1, 8}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportGlb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
