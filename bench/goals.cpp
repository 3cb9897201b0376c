// Measures the speed and memory goals of the growth and prints each as
// "goal: measured (target)". Run it on an idle machine; it uses up to 8 threads.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/export/gltf.h"
#include "app/lod/lod.h"
#include "bench/export_trees.h"
#include "bench/trees.h"
#include "host/fixed_array.h"
#include "host/operations.h"
#include "host/thread_pool.h"
#include "source/growth/driver.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Goal(const char* goal, double measured, const char* target) {
  std::printf("%s: %.3f (%s)\n", goal, measured, target);
}

struct Run {
  double count = 0, fill = 0, total = 0;
  int64_t points = 0, polygons = 0, instances = 0;
};

// The best of a few builds: the least disturbed one.
Run Build(const sylvek::BuildInput& settings, int threads, int repeats, bool leaves = true) {
  Run best{1e30, 1e30, 1e30};
  for (int r = 0; r < repeats; ++r) {
    sylvek::BuildInput input = settings;
    host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
    if (leaves) host::AllocatePolygonObject(4, 1)->InsertUnder(generator);
    input.limits.threads = threads;
    input.leafSources = sylvek::LeafSourcesOf(generator);
    sylvek::BuiltTree tree;
    const auto start = Clock::now();
    sylvek::BuildGeometry(input, tree);
    const double total = Seconds(start);
    best.instances = 0;
    for (auto& list : tree.instances) {
      best.instances += static_cast<int64_t>(list.size());
      for (auto* instance : list) host::FreeObject(instance);
    }
    best.points = tree.pointCount;
    best.polygons = tree.polygonCount;
    host::FreeObject(tree.mesh);
    host::FreeObject(generator);
    if (total < best.total) {
      best.total = total;
      best.count = tree.countSeconds;
      best.fill = tree.fillSeconds;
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
    std::memset(buffer.data(), r + 1, bytes);
    best = std::min(best, Seconds(start));
    if (buffer[bytes / 2] != static_cast<unsigned char>(r + 1)) std::puts("");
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
    host::FreeLarge(memory, bytes);
  }
  return best;
}

// This process's peak resident memory in bytes (VmHWM of /proc/self/status).
int64_t OwnPeakMemory() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long long kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %lld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib * 1024;
}

// Peak resident memory of a fresh process that builds the large tree once ("build", or "bare"
// without leaf sources), or only starts ("idle").
int64_t PeakBuildMemory(const char* what) {
  // Through the shell, /proc/self/exe would name the shell: resolve it here.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' --peak " + what;
  FILE* child = popen(command.c_str(), "r");
  if (!child) return 0;
  long long bytes = 0;
  if (std::fscanf(child, "%lld", &bytes) != 1) bytes = 0;
  pclose(child);
  return bytes;
}

// The best of `repeats` builds of the large tree, each in a fresh process as a user's first
// build is: "leafy" or "bare" (without leaf sources) on `threads` threads.
Run FirstBuild(const char* what, int threads, int repeats) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' --first " + what + " " + std::to_string(threads);
  Run best{1e30, 1e30, 1e30};
  for (int r = 0; r < repeats; ++r) {
    FILE* child = popen(command.c_str(), "r");
    if (!child) continue;
    Run run;
    long long instances = 0;
    const bool read =
        std::fscanf(child, "%lf %lf %lf %lld", &run.total, &run.count, &run.fill, &instances) == 4;
    pclose(child);
    run.instances = instances;
    if (read && run.total < best.total) best = run;
  }
  return best;
}

// Seconds to make `count` leaf instance objects as a build does (the host's calls alone,
// without placing them), the least of `repeats` rounds; each round frees them afterwards.
double MakeInstances(int64_t count, int repeats) {
  host::BaseObject* source = host::AllocateObject(host::OBJECT_NULL);
  std::vector<host::BaseObject*> made;
  made.reserve(static_cast<size_t>(count));
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    for (int64_t i = 0; i < count; ++i) {
      host::BaseObject* instance = host::AllocateInstanceObject();
      instance->SetReferenceObject(source);
      instance->Data().SetInt32(host::INSTANCE_MODE, 1);
      instance->SetName(i % 2 ? "Instance2" : "Instance1");
      instance->SetMatrix({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
      instance->SetPosition({1, 2, 3});
      instance->SetScale({1, 1, 1});
      made.push_back(instance);
    }
    best = std::min(best, Seconds(start));
    for (host::BaseObject* instance : made) host::FreeObject(instance);
    made.clear();
  }
  host::FreeObject(source);
  return best;
}

// The same in a fresh process, whose instances' memory is all new: the least of `repeats`.
double FirstInstances(int64_t count, int repeats) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' --instances " + std::to_string(count);
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    FILE* child = popen(command.c_str(), "r");
    if (!child) continue;
    double seconds = 0;
    if (std::fscanf(child, "%lf", &seconds) == 1) best = std::min(best, seconds);
    pclose(child);
  }
  return best;
}

// What making the mesh (its pages faulted or populated before filling) takes of a build.
double MeshShare(const Run& run) {
  return (run.total - run.count - run.fill) / run.total;
}

// The leaf instances' cost, each, and their share of the leafy build.
void InstanceCost(const char* when, const Run& leafy, const Run& bare) {
  const double each = (leafy.total - bare.total) / static_cast<double>(leafy.instances);
  std::printf("leaf instance cost, large, %s: %.4f us each\n", when, each * 1e6);
  Goal((std::string("leaf instances' share of a leafy build, large, ") + when).c_str(),
       (leafy.total - bare.total) / leafy.total, "for reference");
}

// The large tree's fill figures: leaf instances, speed-up and making the mesh, both with the
// memory of earlier builds kept and in a fresh process. `one` and `bare` are its builds on one
// thread with and without leaf sources in this process.
void LargeFill(const Run& one, const Run& bare, int threads, unsigned cores) {
  const std::string onThreads = " on " + std::to_string(threads) + " threads";
  InstanceCost("memory kept from earlier builds", one, bare);
  const double objects = static_cast<double>(one.instances);
  std::printf(
      "leaf instance objects alone, large: %.4f us each, memory kept; %.4f us each, first "
      "build in a process\n",
      MakeInstances(one.instances, 5) / objects * 1e6,
      FirstInstances(one.instances, 5) / objects * 1e6);
  const Run first = FirstBuild("leafy", 1, 3);
  InstanceCost("first build in a process", first, FirstBuild("bare", 1, 3));
  const Run firstMany = FirstBuild("leafy", threads, 3);
  std::printf("large tree, first build in a process: %.4f s on 1 thread, %.4f s%s\n", first.total,
              firstMany.total, onThreads.c_str());
  Goal(("speed-up" + onThreads + ", large, first build in a process").c_str(),
       first.total / firstMany.total, ">= 5 on 8 threads");
  Goal(("making the mesh's share of a build" + onThreads + ", large, first build in a process")
           .c_str(),
       MeshShare(firstMany), "as small as can be");
  const Run wide = FirstBuild("leafy", static_cast<int>(cores), 3);
  Goal(("making the mesh's share of a " + std::to_string(cores) +
        "-thread build, large, first build in a process")
           .c_str(),
       MeshShare(wide), "as small as can be");
}

// The fill time of one single-threaded build with a leaf source into `tree`, whose mesh and
// instances are freed afterwards and whose other storage (the skeleton's) is kept.
double FillInto(const sylvek::BuildInput& settings, sylvek::BuiltTree& tree) {
  sylvek::BuildInput input = settings;
  host::BaseObject* generator = host::AllocateObject(host::OBJECT_NULL);
  host::AllocatePolygonObject(4, 1)->InsertUnder(generator);
  input.limits.threads = 1;
  input.leafSources = sylvek::LeafSourcesOf(generator);
  sylvek::BuildGeometry(input, tree);
  for (auto& list : tree.instances) {
    for (auto* instance : list) host::FreeObject(instance);
    list.clear();
  }
  host::FreeObject(tree.mesh);
  tree.mesh = nullptr;
  host::FreeObject(generator);
  return tree.fillSeconds;
}

// What recording the skeleton adds to the fill, as a share of the fill without it: builds with
// and without it in turn, the least disturbed of each. With `kept`, each kind of build goes into
// the same tree every time, as a caller that keeps its tree does; else into a fresh tree, whose
// skeleton is fresh memory the build's first writes fault in.
double SkeletonShare(const sylvek::BuildInput& settings, int repeats, bool kept) {
  sylvek::BuildInput recorded = settings;
  recorded.skeleton = true;
  double plain = 1e30, with = 1e30;
  sylvek::BuiltTree keptTrees[2];
  for (int r = 0; r < repeats; ++r) {
    sylvek::BuiltTree fresh[2];
    sylvek::BuiltTree* trees = kept ? keptTrees : fresh;
    plain = std::min(plain, FillInto(settings, trees[0]));
    with = std::min(with, FillInto(recorded, trees[1]));
  }
  return with / plain - 1;
}

volatile float g_sink;

// Independent arithmetic on `threads` threads against one: what this machine's cores give
// when nothing is shared, the ceiling of any build's speed-up.
double MachineSpeedUp(int threads) {
  auto spin = [] {
    float sum = 0;
    for (int i = 0; i < 4000000; ++i) sum += std::sin(static_cast<float>(i) * 1e-3f);
    g_sink = sum;
  };
  auto time = [&](int count) {
    double best = 1e30;
    for (int r = 0; r < 3; ++r) {
      const auto start = Clock::now();
      host::ParallelFor(static_cast<size_t>(count), static_cast<unsigned>(count),
                        [&](size_t) { spin(); });
      best = std::min(best, Seconds(start));
    }
    return best;
  };
  return time(1) * threads / time(threads);
}

// Seconds of one .glb export of `tree` on `threads` threads; the file's size in `bytes`.
double GlbSeconds(const app::TreeOutput& tree, bool textures, int threads, uintmax_t* bytes,
                  app::ExportOptions options = {}) {
  const auto path = std::filesystem::temp_directory_path() / "sylvek_goals.glb";
  options.textures = textures;
  options.threads = static_cast<unsigned>(threads);
  std::string error;
  const auto start = Clock::now();
  if (!app::WriteGltf(tree, path, options, &error)) std::printf("export: %s\n", error.c_str());
  const double seconds = Seconds(start);
  *bytes = std::filesystem::file_size(path);
  std::filesystem::remove(path);
  return seconds;
}

// What textures add to a .glb export of the medium tree: their images are generated once,
// before the timing, as a process makes them once for all its trees. Against the flat file with
// the mesh's UVs, as the tree's file was before it had textures; beside it, what the UVs
// alone and the tangents (--tangents) add.
void TextureShare(int threads) {
  bench::ExportTree medium(bench::MediumTree(), threads);
  bench::DressWithTextures(medium.tree());
  app::ExportOptions withUvs, withTangents;
  withUvs.uvsWithoutTextures = true;
  withTangents.tangents = true;
  struct Export {
    const char* name;
    bool textures;
    app::ExportOptions options;
    double seconds = 1e30;
    uintmax_t bytes = 0;
  };
  Export runs[] = {{"flat, no UVs", false, {}},
                   {"flat with UVs", false, withUvs},
                   {"textured", true, {}},
                   {"textured with tangents", true, withTangents}};
  // Taken in turns, the best of each: the first exports also pay for memory the process then
  // keeps, which would go to whichever ran first.
  for (int r = 0; r < 8; ++r) {
    for (Export& e : runs) {
      e.seconds =
          std::min(e.seconds, GlbSeconds(medium.tree(), e.textures, threads, &e.bytes, e.options));
    }
  }
  for (const Export& e : runs) {
    std::printf("medium tree glb export, %s: %.4f s, %.1f MiB\n", e.name, e.seconds,
                static_cast<double>(e.bytes) / 1048576.0);
  }
  const double flat = runs[1].seconds, textured = runs[2].seconds;
  Goal("textures' share of a glb export, medium tree", (textured - flat) / textured, "< 0.10");
  std::printf(
      "  the UVs' share of the flat file: %.3f; the tangents' share with --tangents: %.3f\n",
      (flat - runs[0].seconds) / flat, (runs[3].seconds - textured) / runs[3].seconds);
}

// A 4-level .glb export of the medium tree against the plain one: the levels built from the
// skeleton, the impostor rendered (the command's options) and all written, the best of a few.
void LodExport(int threads) {
  bench::ExportTree medium(bench::MediumTree(), threads, true);
  bench::DressWithTextures(medium.tree());
  uintmax_t bytes = 0;
  double plain = 1e30, levels = 1e30;
  for (int r = 0; r < 3; ++r) {
    plain = std::min(plain, GlbSeconds(medium.tree(), true, threads, &bytes));
    const auto start = Clock::now();
    app::LodOptions lod;
    lod.levels = 4;
    lod.impostor.threads = threads;
    app::LowerLevels lower;
    app::ExportOptions options;
    std::string error;
    if (!app::BuildLowerLevels(medium.tree(), lod, &lower, &error)) {
      std::printf("levels: %s\n", error.c_str());
    }
    app::ExportLevelsTo(lower, &options);
    GlbSeconds(medium.tree(), true, threads, &bytes, options);
    levels = std::min(levels, Seconds(start));
  }
  std::printf("medium tree glb export: 4 levels with the impostor %.4f s, plain %.4f s\n", levels,
              plain);
  Goal("4-level glb export with impostor / plain glb export, medium tree", levels / plain,
       "for reference");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
    if (std::strcmp(argv[2], "build") == 0) Build(bench::LargeTree(), 1, 1);
    if (std::strcmp(argv[2], "bare") == 0) Build(bench::LargeTree(), 1, 1, false);
    std::printf("%lld\n", static_cast<long long>(OwnPeakMemory()));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--instances") == 0) {
    std::printf("%.6f\n", MakeInstances(std::atoll(argv[2]), 1));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--first") == 0) {
    const Run run =
        Build(bench::LargeTree(), std::atoi(argv[3]), 1, std::strcmp(argv[2], "leafy") == 0);
    std::printf("%.6f %.6f %.6f %lld\n", run.total, run.count, run.fill,
                static_cast<long long>(run.instances));
    return 0;
  }
  const unsigned cores = host::CoreCount();
  const int threads = static_cast<int>(std::min(8u, cores));
  if (argc == 2 && std::strcmp(argv[1], "--scaling") == 0) {
    // Columns for bench/plot: the tree's size and its build time on one and on `threads`.
    std::printf("# points polygons leaves seconds_1_thread seconds_%d_threads\n", threads);
    for (const auto& [name, settings] : bench::ScalingTrees()) {
      const Run one = Build(settings, 1, 5);
      const Run many = Build(settings, threads, 5);
      std::printf("%lld %lld %lld %.6f %.6f\n", static_cast<long long>(one.points),
                  static_cast<long long>(one.polygons), static_cast<long long>(one.instances),
                  one.total, many.total);
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--fill") == 0) {
    const Run one = Build(bench::LargeTree(), 1, 3);
    const Run many = Build(bench::LargeTree(), threads, 3);
    std::printf("large tree: build %.4f s on 1 thread, %.4f s on %d threads\n", one.total,
                many.total, threads);
    Goal(("speed-up on " + std::to_string(threads) + " threads, large").c_str(),
         one.total / many.total, ">= 5 on 8 threads");
    LargeFill(one, Build(bench::LargeTree(), 1, 3, false), threads, cores);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--textures") == 0) {
    TextureShare(threads);
    return 0;
  }
  std::printf("cores: %u, threads used: %d\n", cores, threads);
  Goal(("this machine's own speed-up on " + std::to_string(threads) +
        " threads, independent arithmetic")
           .c_str(),
       MachineSpeedUp(threads), "the ceiling of the speed-ups below");
  TextureShare(threads);
  LodExport(threads);
  for (const auto& [name, settings] : bench::AllTrees()) {
    const Run one = Build(settings, 1, name == "large" ? 3 : 20);
    std::printf(
        "%s tree: %lld points, %lld polygons, %lld leaves, %.1f MiB of mesh, build %.4f s\n",
        name.c_str(), static_cast<long long>(one.points), static_cast<long long>(one.polygons),
        static_cast<long long>(one.instances), MeshBytes(one) / 1048576.0, one.total);
    Goal(("counting share of a build, " + name).c_str(), one.count / one.total, "<= 0.05");
    if (name == "default") continue;
    const auto bytes = static_cast<size_t>(MeshBytes(one));
    const double warm = WarmMemset(bytes);
    Goal(("fill speed / warm memset speed, " + name).c_str(), warm / one.fill, ">= 0.5");
    Goal(("fill speed / fresh-allocation memset speed, " + name).c_str(),
         FreshMemset(bytes) / one.fill, "for reference");
    const Run bare = Build(settings, 1, name == "large" ? 3 : 10, false);
    Goal(("fill speed / warm memset speed, " + name + ", mesh only (no leaf sources)").c_str(),
         warm / bare.fill, "for reference");
    if (name == "medium") {
      Goal("skeleton's share of the fill, medium, tree kept between builds",
           SkeletonShare(settings, 30, true), "<= 0.10");
      Goal("skeleton's share of the fill, medium, a fresh tree each build",
           SkeletonShare(settings, 30, false), "for reference");
    }
    const Run many = Build(settings, threads, name == "large" ? 3 : 10);
    Goal(("speed-up on " + std::to_string(threads) + " threads, " + name).c_str(),
         one.total / many.total, ">= 5 on 8 threads");
    if (name == "large") {
      LargeFill(one, bare, threads, cores);
      const auto idle = static_cast<double>(PeakBuildMemory("idle"));
      const double mesh = static_cast<double>(bytes);
      Goal("peak memory of a build / mesh bytes, large, no leaves",
           (static_cast<double>(PeakBuildMemory("bare")) - idle) / mesh, "<= 1.2 plus a few MiB");
      Goal("peak memory of a build / mesh bytes, large, with its leaf instances",
           (static_cast<double>(PeakBuildMemory("build")) - idle) / mesh, "for reference");
    }
  }
  return 0;
}
