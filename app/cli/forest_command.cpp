// `sylvek forest`.
#include "app/cli/forest_command.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/cli/build_command.h"
#include "app/cli/progress.h"
#include "app/forest/forest_build.h"
#include "app/forest/tiles.h"
#include "host/files.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Runs one forest command from request to exit code. RunForest reads the input, replaces a tile's
// manifest by the forest, grid and tile it names, checks the options, then loads the forest and
// its placements. From there it either writes one manifest per tile or builds the trees of the
// whole stand or of one tile. Outputs are gathered in a host::AtomicFiles and put in place by its
// Commit, so an early return before that leaves the old files as they were. Each failure prints
// one line on stderr.
int Fail(int code, const std::string& input, const std::string& reason) {
  std::fprintf(stderr, "sylvek: %s: %s\n", input.c_str(), reason.c_str());
  return code;
}

// The cases are spelled out with no default, so that a compiler that warns about unhandled
// enumerators points here when ForestFailure grows. None shares the internal code, as this is
// called for failures alone.
int ExitCodeOf(ForestFailure failure) {
  switch (failure) {
    case ForestFailure::Input:
      return EXIT_INPUT;
    case ForestFailure::Refused:
      return EXIT_REFUSED;
    case ForestFailure::Output:
      return EXIT_OUTPUT;
    case ForestFailure::Cancelled:
      return EXIT_INTERRUPTED;
    case ForestFailure::None:
    case ForestFailure::Internal:
      break;
  }
  return EXIT_INTERNAL;
}

int Failed(const ForestError& error) {
  return Fail(ExitCodeOf(error.kind), error.input, error.reason);
}

// Sorts the outputs into the glTF and the picture; a usage problem when they do not fit.
std::string SortOutputs(const std::vector<fs::path>& outputs, ForestOutputs* sorted) {
  // One slot per kind: "a.glb b.png" fits, while "a.glb b.gltf" is refused, both being glTF.
  for (const fs::path& output : outputs) {
    const bool gltf = host::HasExtension(output, ".glb") || host::HasExtension(output, ".gltf");
    fs::path& slot = gltf ? sorted->gltf : sorted->picture;
    if (!gltf && !host::HasExtension(output, ".png")) {
      return output.string() + ": a forest is written to .glb, .gltf or .png";
    }
    if (!slot.empty()) return output.string() + ": a second " + (gltf ? "glTF" : "picture");
    slot = output;
    // A bare name such as "stand.glb" has an empty parent path, which is no directory to
    // is_directory; "." stands in for it.
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::error_code ec;
    // With `ec` the test does not throw: a folder that cannot be examined counts as missing. It is
    // made before any tree is built, so a mistyped folder costs no build.
    if (!fs::is_directory(folder, ec))
      return output.string() + ": cannot write: no folder " + folder.string();
  }
  return {};
}

host::AtomicFiles::Mode SyncMode(const ForestRequest& request) {
  return request.sync ? host::AtomicFiles::Mode::WriteAndSync : host::AtomicFiles::Mode::Write;
}

// The manifests of `tiles` tiles into the request's folder, as one set.
int WriteManifests(const ForestRequest& request, const ForestFile& forest,
                   const std::vector<ForestPlacement>& placements) {
  const TileGrid grid = TileGridOf(request.tiles);
  // Placements per tile, indexed by tile number and starting at 0; a tile without trees still gets
  // its manifest, with a count of 0.
  std::vector<int64_t> owned(static_cast<size_t>(grid.Count()));
  for (const ForestPlacement& p : placements) ++owned[TileOf(forest, grid, p.x, p.z)];
  // No interrupt flag is passed here, unlike for the set RunForest builds into.
  host::AtomicFiles files(nullptr, SyncMode(request));
  std::error_code ec;
  // Made absolute against the current folder, so that a manifest still finds its forest when it is
  // run from another one.
  const fs::path forestPath = fs::absolute(request.input, ec);
  for (int k = 0; k < grid.Count(); ++k) {
    const std::string stem = "tile-" + std::to_string(k);
    // Tile 3 gets tile-3.json, which names its output as the bare "tile-3.glb"; ReadManifest joins
    // that to the folder the manifest is in.
    const TileManifest manifest{forestPath, grid.Count(), k, stem + ".glb", owned[k]};
    const fs::path path = request.manifests / (stem + ".json");
    std::string error;
    if (!files.Add(
            path,
            [&](std::ostream& out, std::string*) {
              out << TileManifestJson(forest, grid, manifest);
              // The stream's state is the result, so a failed write counts as a failure of this
              // file.
              return static_cast<bool>(out);
            },
            &error)) {
      return Fail(EXIT_OUTPUT, path.string(), error);
    }
  }
  fs::path failed;
  std::string error;
  if (!files.Commit(&failed, &error)) return Fail(EXIT_OUTPUT, failed.string(), error);
  if (!request.quiet) {
    std::fprintf(stderr, "sylvek: %d tile manifests (%d × %d) in %s\n", grid.Count(), grid.columns,
                 grid.rows, request.manifests.string().c_str());
  }
  return EXIT_OK;
}

// The forest file, tile grid and outputs a manifest stands for. `path` is a copy: the request's
// input it came from is replaced.
int ReadManifest(const fs::path path, const std::string& text, ForestRequest* request) {
  TileManifest manifest;
  std::string error;
  if (!ParseTileManifest(text, path.string(), &manifest, &error)) {
    std::fprintf(stderr, "sylvek: %s\n", error.c_str());
    return EXIT_INPUT;
  }
  // The manifest wins over --tiles and --tile on the command line; only the outputs given there
  // are kept.
  request->input = manifest.forest;
  request->tiles = manifest.tiles;
  request->tile = manifest.tile;
  if (request->outputs.empty()) request->outputs.push_back(path.parent_path() / manifest.output);
  return EXIT_OK;
}

}  // namespace

int RunForest(const ForestRequest& given, const Session& session,
              const std::atomic<bool>* interrupted) {
  const auto start = std::chrono::steady_clock::now();
  // A copy, because a manifest rewrites the input, grid, tile and perhaps the outputs.
  ForestRequest request = given;
  std::string text, error;
  if (!host::ReadFile(request.input, &text, &error)) {
    return Fail(EXIT_INPUT, request.input.string(), error);
  }
  // A manifest is told from a forest file by its text, not by its name.
  if (IsTileManifest(text)) {
    if (const int code = ReadManifest(request.input, text, &request)) return code;
  }
  // These checks come after the manifest is read, so its tile and grid pass through them too.
  if (request.tile >= 0 && request.tiles < 1) {
    return Fail(EXIT_USAGE, "--tile", "needs --tiles N, the grid the tile is one of");
  }
  if (request.tile >= request.tiles && request.tiles > 0) {
    return Fail(EXIT_USAGE, "--tile",
                std::to_string(request.tile) + " is not a tile of " +
                    std::to_string(request.tiles) + "; use 0 to " +
                    std::to_string(request.tiles - 1));
  }
  // With tiles 4 and tile -1 the manifests are written; with 4 and 2, tile 2 is built; with 0 and
  // -1, the whole stand.
  const bool manifests = request.tiles > 0 && request.tile < 0;
  ForestOutputs outputs;
  if (std::string problem = SortOutputs(request.outputs, &outputs); !problem.empty()) {
    return Fail(EXIT_USAGE, "--output", problem);
  }
  if (request.view != "three-quarter" && request.view != "top") {
    return Fail(EXIT_USAGE, "--view", "\"" + request.view + "\" is not three-quarter or top");
  }
  outputs.pictureFromAbove = request.view == "top";
  if (manifests && !request.outputs.empty()) {
    return Fail(EXIT_USAGE, "--tiles", "writes manifests into --out; build a tile with --tile K");
  }
  if (!manifests && request.outputs.empty()) {
    return Fail(EXIT_USAGE, "--output", "give a .glb, .gltf or .png to write");
  }
  ForestFile forest;
  ForestError failure;
  if (!LoadForestFile(request.input, &forest, &failure)) return Failed(failure);
  std::vector<ForestPlacement> placements;
  // The placements of the whole forest are worked out even for one tile, which then takes its own
  // from that list.
  if (!ForestPlacements(forest, &placements, &error)) {
    return Fail(EXIT_INPUT, request.input.string(), error);
  }
  if (manifests) return WriteManifests(request, forest, placements);
  if (request.tile >= 0) {
    placements = TilePlacements(forest, TileGridOf(request.tiles), request.tile, placements);
  }
  outputs.gpuInstancing = request.gpuInstancing;
  outputs.pictureSize = request.size;
  // The build and the file set watch the same flag, so one signal reaches both.
  outputs.cancel = interrupted;
  host::AtomicFiles files(interrupted, SyncMode(request));
  ForestStats built;
  {
    // The block ends the progress line's life before the commit's errors or the statistics are
    // printed.
    ProgressLine progress("building the forest", request.quiet);
    if (!BuildForest(session, forest, request.input.string(), placements, outputs, files, &failure,
                     &built)) {
      return Failed(failure);
    }
  }
  fs::path failed;
  if (!files.Commit(&failed, &error)) return Fail(EXIT_OUTPUT, failed.string(), error);
  if (request.stats) {
    // ordered_json keeps the keys in this order. "total" runs from the start of RunForest, so it
    // also covers reading, placing and the commit. It goes to stdout, while progress and errors
    // use stderr.
    nlohmann::ordered_json stats = {
        {"placements", placements.size()},
        {"trees", built.trees},
        {"seconds",
         {{"build", built.buildSeconds},
          {"write", built.writeSeconds},
          {"total",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()}}}};
    std::cout << stats.dump() << std::endl;
  }
  return EXIT_OK;
}

}  // namespace app
