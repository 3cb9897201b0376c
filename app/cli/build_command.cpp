// `sylvek build`.
#include "app/cli/build_command.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/core/files.h"
#include "app/export/dump.h"
#include "app/export/gltf.h"
#include "app/export/obj.h"
#include "app/core/leaf_sources.h"
#include "app/core/preset.h"
#include "app/preview/preview.h"
#include "app/cli/progress.h"
#include "app/core/tree_builder.h"
#include "app/core/tree_output.h"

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

bool ReadText(const fs::path& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read: " + std::string(std::strerror(errno));
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

// A preset file, or the preset embedded in a file this command exported. The error starts
// with the file's name, and its line and column where the JSON breaks ("p.json:3:14: ...").
bool LoadPreset(const fs::path& path, const PresetRules& rules, Preset* preset,
                std::string* error) {
  std::string text, why;
  const OutputFormat format = FormatOf(path);
  const bool embedded = format == OutputFormat::Gltf || format == OutputFormat::Obj;
  bool read = false;
  if (std::error_code ec; fs::is_directory(path, ec)) {
    why = "cannot read: it is a folder";  // it would open as a stream that reads nothing
  } else {
    read = embedded ? ReadEmbeddedPreset(path, &text, &why) : ReadText(path, &text, &why);
  }
  if (!read) {
    *error = path.string() + ": " + why;
    return false;
  }
  return ParsePreset(text, path.string(), rules, preset, error);
}

// Where an output cannot go, found before any work is done.
std::string OutputProblem(const fs::path& path) {
  if (FormatOf(path) == OutputFormat::Unknown) {
    return "unknown output format \"" + path.extension().string() +
           "\"; use .glb, .gltf, .obj, .json or .png";
  }
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "cannot write: no folder " + folder.string();
  if (fs::is_directory(path, ec)) return "cannot write: it is a folder";
  return {};
}

bool Export(const TreeOutput& tree, const host::ParameterContainer& container, const fs::path& path,
            const BuildRequest& request, std::string* error) {
  switch (FormatOf(path)) {
    case OutputFormat::Gltf: {
      ExportOptions options;
      options.gpuInstancing = request.gpuInstancing;
      return WriteGltf(tree, path, options, error);
    }
    case OutputFormat::Obj:
      return WriteObj(tree, path, error);
    case OutputFormat::Dump:
      return WriteFileAtomically(
          path,
          [&](std::ostream& out, std::string*) {
            WriteDump(tree, container, out);
            return true;
          },
          error);
    case OutputFormat::Png: {
      PreviewOptions options;
      ParseView(request.view, &options.view);
      options.width = options.height = request.size;
      Image image;
      return RenderPreview(tree, options, &image, error) && WritePng(image, path, error);
    }
    case OutputFormat::Unknown:
      break;
  }
  *error = "unknown output format";
  return false;
}

void PrintStats(const TreeBuild& build, const nlohmann::ordered_json& exportSeconds) {
  nlohmann::ordered_json stats = BuildStats(build);
  stats["seconds"]["export"] = exportSeconds;
  std::cout << stats.dump() << std::endl;
}

}  // namespace

OutputFormat FormatOf(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".glb" || extension == ".gltf") return OutputFormat::Gltf;
  if (extension == ".obj") return OutputFormat::Obj;
  if (extension == ".json") return OutputFormat::Dump;
  if (extension == ".png") return OutputFormat::Png;
  return OutputFormat::Unknown;
}

int RunBuild(const BuildRequest& request, const Session& session,
             const std::atomic<bool>* interrupted) {
  auto stopped = [interrupted] { return interrupted && interrupted->load(); };
  const PresetRules rules{&session.catalogue(), request.unchecked};
  for (const fs::path& output : request.outputs) {
    if (std::string problem = OutputProblem(output); !problem.empty()) {
      return Fail(FormatOf(output) == OutputFormat::Unknown ? EXIT_USAGE : EXIT_OUTPUT,
                  output.string(), problem);
    }
  }
  if (View view; !ParseView(request.view, &view)) {
    return Fail(EXIT_USAGE, "--view",
                "\"" + request.view + "\" is not front, side, top or three-quarter");
  }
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

  std::vector<LeafChoice> choices;
  for (const std::string& leaf : leaves) choices.push_back({leaf, leaf});
  TreeBuild build;
  BuildError failure;
  if (!build.Prepare(session, preset.edits, choices, &failure)) {
    return Fail(ExitCodeOf(failure.kind), failure.input, failure.reason);
  }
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

  nlohmann::ordered_json exportSeconds = nlohmann::ordered_json::object();
  for (const fs::path& output : request.outputs) {
    if (stopped()) return Fail(EXIT_INTERRUPTED, output.string(), "interrupted; not written");
    const auto start = Clock::now();
    ProgressLine progress("writing " + output.string(), request.quiet);
    if (!Export(build.tree(), build.generator()->Data(), output, request, &error)) {
      return Fail(EXIT_OUTPUT, output.string(), error);
    }
    exportSeconds[output.string()] = SecondsSince(start);
  }
  if (request.stats) PrintStats(build, exportSeconds);
  return EXIT_OK;
}

}  // namespace app
