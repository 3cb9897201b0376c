// `sylvek build`.
#include "app/cli/build_command.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <new>
#include <nlohmann/json.hpp>

#include "app/cli/exit_now.h"
#include "app/cli/progress.h"
#include "app/core/leaf_sources.h"
#include "app/core/preset.h"
#include "app/core/tree_builder.h"
#include "app/core/tree_output.h"
#include "app/export/export_memory.h"
#include "app/formats/formats.h"
#include "app/impostor/impostor.h"
#include "app/lod/lod.h"
#include "app/materials/image.h"
#include "app/preview/preview.h"
#include "host/files.h"
#include "host/json_input.h"
#include "source/growth/records.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int Fail(int code, const std::string& input, const std::string& reason) {
  std::fprintf(stderr, "sylvek: %s: %s\n", input.c_str(), reason.c_str());
  return code;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int ExitCodeOf(BuildFailure failure) {
  switch (failure) {
    case BuildFailure::Input:
      return EXIT_INPUT;
    case BuildFailure::Refused:
      return EXIT_REFUSED;
    case BuildFailure::Cancelled:
      return EXIT_INTERRUPTED;
    case BuildFailure::None:
    case BuildFailure::Internal:
      break;
  }
  return EXIT_INTERNAL;
}

// A preset file, or the preset embedded in a file of a format that carries one. The error
// starts with the file's name, and its line and column where the JSON breaks ("p.json:3:14: ...").
bool LoadPreset(const fs::path& path, const PresetRules& rules, Preset* preset,
                std::string* error) {
  std::string text, why;
  const OutputFormat* format = FormatOfFile(path);
  bool read = false;
  if (std::error_code ec; fs::is_directory(path, ec)) {
    why = "cannot read: it is a folder";  // it would open as a stream that reads nothing
  } else if (format && format->readPreset) {
    read = format->readPreset(path, &text, &why);
  } else {
    read = host::ReadFile(path, &text, &why);
  }
  if (!read) {
    *error = path.string() + ": " + why;
    return false;
  }
  return ParsePreset(text, path.string(), rules, preset, error);
}

// Where an output cannot go, found before any work is done.
std::string OutputProblem(const fs::path& path) {
  if (!FormatOfFile(path)) {
    return "unknown output format \"" + path.extension().string() + "\"; use " + FormatExtensions();
  }
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "cannot write: no folder " + folder.string();
  if (fs::is_directory(path, ec)) return "cannot write: it is a folder";
  return {};
}

// The unit files are written and OBJ leaves read in: --unit, else the preset's, else metre.
// `request.unit` was checked before.
LengthUnit UnitOf(const BuildRequest& request, const Preset& preset) {
  if (!request.unit.empty()) return *ParseLengthUnit(request.unit);
  return preset.output.unit.value_or(DEFAULT_FILE_UNIT);
}

OutputOptions OutputOptionsOf(const BuildRequest& request) {
  OutputOptions options;
  options.exporter.gpuInstancing = request.gpuInstancing;
  options.exporter.textures = request.textures;
  options.exporter.tangents = request.tangents;
  options.exporter.skinDepth = request.skin ? request.skinDepth : -1;
  options.exporter.colliders = request.colliders;
  options.exporter.colliderRadius = request.colliderRadius;
  options.exporter.wind = request.wind;
  ParseView(request.view, &options.preview.view);
  options.preview.width = options.preview.height = request.size;
  return options;
}

int Interrupted(const fs::path& output) {
  return Fail(EXIT_INTERRUPTED, output.string(), "interrupted; no output written");
}

// Writes `output` of `build` into `files`; an ExitCode. A failure, an exception of the writer
// among them, is printed as the output's.
int WriteOutput(const TreeBuild& build, const fs::path& output, const OutputOptions& options,
                bool quiet, host::AtomicFiles& files) {
  ProgressLine progress("writing " + output.string(), quiet);
  const OutputFormat& format = *FormatOfFile(output);  // every output was checked before
  std::string error;
  try {
    if (format.write(build.tree(), build.generator()->Data(), output, options, files, &error)) {
      return EXIT_OK;
    }
  } catch (const std::bad_alloc&) {
    return Fail(EXIT_INTERNAL, output.string(), "out of memory");
  } catch (const std::exception& e) {
    return Fail(EXIT_INTERNAL, output.string(), e.what());
  }
  return files.Cancelled() ? Interrupted(output) : Fail(EXIT_OUTPUT, output.string(), error);
}

// The two files of an impostor written with the prefix `prefix`.
std::array<fs::path, 2> ImpostorFiles(const fs::path& prefix) {
  return {fs::path(prefix.string() + "_color.png"), fs::path(prefix.string() + "_normal.png")};
}

// Where an impostor's files cannot go, found before any work is done.
std::string ImpostorProblem(const fs::path& prefix) {
  for (const fs::path& path : ImpostorFiles(prefix)) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return "cannot write: no folder " + folder.string();
    if (fs::is_directory(path, ec)) return "cannot write " + path.string() + ": it is a folder";
  }
  return {};
}

// Renders the impostor of `build` and adds its atlas to `files`; an ExitCode.
int WriteImpostor(const TreeBuild& build, const fs::path& prefix, bool quiet,
                  const std::atomic<bool>* interrupted, host::AtomicFiles& files) {
  ProgressLine progress("rendering the impostor " + prefix.string(), quiet);
  ImpostorOptions options;
  options.cancel = interrupted;
  Impostor impostor;
  std::string error;
  try {
    if (!RenderImpostor(build.tree(), options, &impostor, &error)) {
      if (files.Cancelled()) return Interrupted(prefix);
      return Fail(EXIT_INTERNAL, prefix.string(), error);
    }
  } catch (const std::bad_alloc&) {
    return Fail(EXIT_INTERNAL, prefix.string(), "out of memory");
  }
  const std::array<fs::path, 2> paths = ImpostorFiles(prefix);
  const Image* images[2] = {&impostor.color, &impostor.normal};
  for (int i = 0; i < 2; ++i) {
    const Image& image = *images[i];
    auto write = [&image](std::ostream& out, std::string* why) {
      return WritePng(image, out, why);
    };
    if (!files.Add(paths[i], write, &error)) {
      return files.Cancelled() ? Interrupted(paths[i])
                               : Fail(EXIT_OUTPUT, paths[i].string(), error);
    }
  }
  return EXIT_OK;
}

// Why the outputs cannot take `levels` levels of detail; empty when they can.
std::string LodProblem(int levels, const std::vector<fs::path>& outputs) {
  if (std::string problem = LodLevelsProblem(levels); !problem.empty()) return problem;
  for (const fs::path& output : outputs) {
    const std::string_view format = FormatOfFile(output)->name;
    if (levels > 1 && format != "glb" && format != "gltf") {
      return "levels of detail are written to glTF only (.glb, .gltf), not to " + output.string();
    }
  }
  return {};
}

// Builds the levels below the tree of `build` for the glTF writer of `output`; an ExitCode.
int BuildLevels(const TreeBuild& build, int levels, const fs::path& output,
                const std::atomic<bool>* interrupted, LowerLevels* lower, ExportOptions* options) {
  LodOptions lod;
  lod.levels = levels;
  lod.impostor.cancel = interrupted;
  std::string error;
  try {
    if (!BuildLowerLevels(build.tree(), lod, lower, &error)) {
      if (interrupted && interrupted->load()) return Interrupted(output);
      return Fail(EXIT_INTERNAL, "--lod", error);
    }
  } catch (const std::bad_alloc&) {
    return Fail(EXIT_INTERNAL, "--lod", "out of memory");
  }
  ExportLevelsTo(*lower, options);
  return EXIT_OK;
}

// Why `unit` (the text of --unit) names no length unit, or empty.
std::string UnitArgumentProblem(const std::string& unit) {
  if (unit.empty() || ParseLengthUnit(unit)) return {};
  return host::QuoteText(unit) + " is not a length unit; use one of " +
         std::string(LengthUnitChoices());
}

// Why the glTF and OBJ outputs cannot be made within the memory limit (--max-memory, else the
// module's), found before any is written: the export's tables count against it beside the
// built tree. Empty when they fit; `failed` gets the output at fault.
std::string OutputsMemoryProblem(const TreeBuild& build, const BuildRequest& request,
                                 fs::path* failed) {
  const double limit =
      request.maxMemoryGb > 0 ? request.maxMemoryGb * 1e9 : sylvek::BuildLimits{}.maxBytes;
  for (const fs::path& output : request.outputs) {
    const std::string_view format = FormatOfFile(output)->name;
    if (format != "glb" && format != "gltf" && format != "obj") continue;
    // Each output's tables go before the next one's are made.
    std::string problem = ExportMemoryProblem(build.tree(), ProcessBytes(), limit);
    if (!problem.empty()) {
      *failed = output;
      return problem + " (--max-memory)";
    }
  }
  return {};
}

void PrintStats(const TreeBuild& build, const nlohmann::ordered_json& exportSeconds) {
  nlohmann::ordered_json stats = BuildStats(build);
  stats["seconds"]["export"] = exportSeconds;
  std::cout << stats.dump() << std::endl;
}

}  // namespace

int CheckBuildOptions(const BuildRequest& request) {
  for (const fs::path& output : request.outputs) {
    if (std::string problem = OutputProblem(output); !problem.empty()) {
      return Fail(FormatOfFile(output) ? EXIT_OUTPUT : EXIT_USAGE, output.string(), problem);
    }
  }
  if (!request.impostor.empty()) {
    if (std::string problem = ImpostorProblem(request.impostor); !problem.empty()) {
      return Fail(EXIT_OUTPUT, request.impostor.string(), problem);
    }
  }
  if (request.wind && request.gpuInstancing) {
    return Fail(EXIT_USAGE, "--wind",
                "merges each leaf slot into one mesh, so it cannot go with --gpu-instancing");
  }
  if (std::string problem = LodProblem(request.lod, request.outputs); !problem.empty()) {
    return Fail(EXIT_USAGE, "--lod", problem);
  }
  if (View view; !ParseView(request.view, &view)) {
    return Fail(EXIT_USAGE, "--view",
                "\"" + request.view + "\" is not front, side, top or three-quarter");
  }
  if (std::string problem = UnitArgumentProblem(request.unit); !problem.empty()) {
    return Fail(EXIT_USAGE, "--unit", problem);
  }
  return EXIT_OK;
}

int RunBuild(const BuildRequest& request, const Session& session,
             const std::atomic<bool>* interrupted) {
  auto stopped = [interrupted] { return interrupted && interrupted->load(); };
  const PresetRules rules{&session.catalogue(), request.unchecked};
  if (const int code = CheckBuildOptions(request)) return code;
  Preset preset;
  std::string error;
  if (!request.preset.empty() && !LoadPreset(request.preset, rules, &preset, &error)) {
    std::fprintf(stderr, "sylvek: %s\n", error.c_str());
    return EXIT_INPUT;
  }
  for (const SettingArgument& setting : request.settings) {
    ParameterEdit edit;
    const bool ok = setting.unset ? ParseUnset(setting.text, rules, &edit, &error)
                                  : ParseSetting(setting.text, rules, &edit, &error);
    if (!ok) return Fail(EXIT_USAGE, setting.unset ? "--unset" : "--set", error);
    preset.edits.push_back(std::move(edit));
  }
  const std::vector<std::string>& leaves = request.leaves.empty() ? preset.leaves : request.leaves;
  if (leaves.size() > 2) {
    return Fail(EXIT_USAGE, "--leaf",
                "at most two leaf sources, not " + std::to_string(leaves.size()));
  }

  if (!request.barkTexture.empty()) preset.output.materials.bark.texture = request.barkTexture;

  std::vector<LeafChoice> choices;
  for (const std::string& leaf : leaves) choices.push_back({leaf, leaf});
  TreeBuild build;
  BuildError failure;
  OutputSettings settings = preset.output;
  settings.unit = UnitOf(request, preset);
  if (!build.Prepare(session, preset.edits, choices, &failure, settings)) {
    return Fail(ExitCodeOf(failure.kind), failure.input, failure.reason);
  }
  build.RecordSkeleton(request.skin || request.colliders || request.wind || request.lod > 1);
  bool built = false;
  {
    ProgressLine progress("building", request.quiet);
    host::HierarchyHelp help;
    help.threads = BuildThreads();
    help.cancel = interrupted;
    help.memoryLimit = request.maxMemoryGb * 1e9;
    built = build.Evaluate(help, &failure);
  }
  if (!built) return Fail(ExitCodeOf(failure.kind), failure.input, failure.reason);

  OutputOptions options = OutputOptionsOf(request);
  options.exporter.unit = *settings.unit;
  options.preview.cancel = interrupted;
  LowerLevels lower;
  // Without an output the levels would be made for nothing.
  if (request.lod > 1 && !request.outputs.empty()) {
    if (const int code = BuildLevels(build, request.lod, request.outputs.front(), interrupted,
                                     &lower, &options.exporter)) {
      return code;
    }
  }
  fs::path tooLarge;
  if (std::string problem = OutputsMemoryProblem(build, request, &tooLarge); !problem.empty()) {
    return Fail(EXIT_REFUSED, tooLarge.string(), problem);
  }
  // Every output goes to its temporary first, and they replace the old files only once all are
  // whole: an interrupt or a failure at any point leaves every old file as it was.
  host::AtomicFiles files(interrupted, request.sync ? host::AtomicFiles::Mode::WriteAndSync
                                                    : host::AtomicFiles::Mode::Write);
  nlohmann::ordered_json exportSeconds = nlohmann::ordered_json::object();
  for (const fs::path& output : request.outputs) {
    const auto start = Clock::now();
    if (const int code = WriteOutput(build, output, options, request.quiet, files)) return code;
    exportSeconds[output.string()] = SecondsSince(start);
  }
  if (!request.impostor.empty()) {
    const auto start = Clock::now();
    if (const int code =
            WriteImpostor(build, request.impostor, request.quiet, interrupted, files)) {
      return code;
    }
    exportSeconds[ImpostorFiles(request.impostor)[0].string()] = SecondsSince(start);
  }
  if (stopped() && !request.outputs.empty()) return Interrupted(request.outputs.back());
  fs::path failed;
  // A one-shot process leaves the removal of the files it replaced to its end (ExitNow).
  std::vector<fs::path> oldFiles;
  if (!files.Commit(&failed, &error, request.exitWhenWritten ? &oldFiles : nullptr)) {
    return Fail(EXIT_OUTPUT, failed.string(), error);
  }
  if (request.stats) PrintStats(build, exportSeconds);
  if (request.exitWhenWritten) ExitNow(EXIT_OK, oldFiles);
  return EXIT_OK;
}

}  // namespace app
