// The forest goal: 10,000 trees of 6 species × 16 seeds on 500 m × 500 m written as one .glb,
// in under 10 s on 8 cores. Prints the time, its ratio to the target, the distinct trees and
// the file's size; then builds it again with its ray-traced picture and prints the peak memory
// against the glTF's alone. Run it on an idle machine.
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/install_paths.h"
#include "app/core/session.h"
#include "app/forest/forest_build.h"
#include "app/forest/placements.h"
#include "host/thread_pool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned GOAL_CORES = 8;
constexpr double GOAL_SECONDS = 10;
// The picture keeps each distinct tree's geometry for the ray tracer: at most this many times
// the peak of the glTF alone.
constexpr double GOAL_PICTURE_MEMORY_RATIO = 3;
const char* const SPECIES[] = {"oak", "birch", "conifer", "willow", "bonsai", "root-plate"};

// The process kept to the first GOAL_CORES cores it may run on, as an 8-core machine would be.
void KeepToGoalCores() {
  cpu_set_t allowed, kept;
  CPU_ZERO(&kept);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  unsigned taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < GOAL_CORES; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &kept);
      ++taken;
    }
  }
  sched_setaffinity(0, sizeof kept, &kept);
}

std::string ForestText() {
  std::string species;
  for (const char* name : SPECIES) {
    const fs::path preset = fs::path(SYLVEK_SOURCE_DIR) / "presets" / (std::string(name) + ".json");
    species += std::string(species.empty() ? "" : ", ") + R"({"preset": ")" + preset.string() +
               R"(", "seeds": [0, 15]})";
  }
  return R"({"seed": 1, "area": [500, 500], "count": 10000, "spacing": 2.5, "scaleJitter": 0.2,
             "species": [)" +
         species + "]}";
}

// The process's peak resident memory so far, in MB.
double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// Builds the forest in `work` into `outputs`; false with the reason printed.
bool Build(const app::Session& session, const fs::path& work, app::ForestOutputs outputs,
           app::ForestStats* stats, size_t* placed) {
  app::ForestFile forest;
  app::ForestError failure;
  std::vector<app::ForestPlacement> placements;
  host::AtomicFiles files;
  fs::path failed;
  const bool ok = app::LoadForestFile(work / "forest.json", &forest, &failure) &&
                  app::ForestPlacements(forest, &placements, &failure.reason) &&
                  app::BuildForest(session, forest, "forest.json", placements, outputs, files,
                                   &failure, stats) &&
                  files.Commit(&failed, &failure.reason);
  if (!ok) {
    std::fprintf(stderr, "sylvek-bench-forest: %s: %s\n", failure.input.c_str(),
                 failure.reason.c_str());
  }
  *placed = placements.size();
  return ok;
}

}  // namespace

int main() {
  KeepToGoalCores();
  std::string error;
  auto session = app::Session::Open(app::DefaultPluginsFolder(), &error);
  if (!session) {
    std::fprintf(stderr, "sylvek-bench-forest: %s\n", error.c_str());
    return 1;
  }
  const fs::path work =
      fs::temp_directory_path() / ("sylvek-bench-forest-" + std::to_string(getpid()));
  fs::create_directories(work);
  std::ofstream(work / "forest.json") << ForestText();
  const fs::path output = work / "forest.glb";

  const auto start = Clock::now();
  app::ForestStats stats;
  app::ForestOutputs outputs;
  outputs.gltf = output;
  size_t placements = 0;
  if (!Build(*session, work, outputs, &stats, &placements)) {
    fs::remove_all(work);
    return 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double gltfPeak = PeakMegabytes();
  const double megabytes = static_cast<double>(fs::file_size(output)) / 1e6;
  std::printf(
      "forest of %zu trees (%zu distinct) to one .glb on %u cores: %.2f s (< %.0f s), "
      "ratio %.2f (<= 1); build %.2f s, write %.2f s; %.0f MB\n",
      placements, stats.trees, host::CoreCount(), seconds, GOAL_SECONDS, seconds / GOAL_SECONDS,
      stats.buildSeconds, stats.writeSeconds, megabytes);

  // Built again, now also with the picture: the peak can only grow.
  outputs.picture = work / "forest.png";
  const auto pictured = Clock::now();
  if (!Build(*session, work, outputs, &stats, &placements)) {
    fs::remove_all(work);
    return 1;
  }
  const double pictureSeconds = std::chrono::duration<double>(Clock::now() - pictured).count();
  const double picturePeak = PeakMegabytes();
  std::printf(
      "with its %d-pixel ray-traced picture: %.2f s, %.2f times the .glb alone; peak memory "
      "%.0f MB against %.0f MB, ratio %.2f (<= %.0f)\n",
      outputs.pictureSize, pictureSeconds, pictureSeconds / seconds, picturePeak, gltfPeak,
      picturePeak / gltfPeak, GOAL_PICTURE_MEMORY_RATIO);
  fs::remove_all(work);
  return 0;
}
