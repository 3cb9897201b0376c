// `sylvek build`.
#include "app/build_command.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/atomic_file.h"
#include "app/dump.h"
#include "app/export_gltf.h"
#include "app/export_obj.h"
#include "app/leaf_sources.h"
#include "app/preset.h"
#include "app/preview.h"
#include "app/progress.h"
#include "app/tree_output.h"
#include "host/evaluate.h"
#include "host/ids.h"
#include "host/operations.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Turns one build request into output files and an exit code. Outputs, view, preset and settings
// are checked first; then a generator gets the edits and leaf sources, is evaluated into a tree,
// and the tree is exported to each output in turn. The file extension decides both how a preset is
// read and how an output is written. The interrupt flag is handed to the evaluation and polled
// again before each export, and messages go to stderr while the statistics go to stdout.
int Fail(int code, const std::string& input, const std::string& reason) {
  std::fprintf(stderr, "sylvek: %s: %s\n", input.c_str(), reason.c_str());
  return code;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Frees the generator (and all under it) before the session's modules go away.
struct GeneratorHolder {
  host::BaseObject* object = nullptr;
  ~GeneratorHolder() { host::FreeObject(object); }
};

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
  // Only .glb, .gltf and .obj are searched for an embedded preset; every other extension, an
  // unknown one included, is read as plain preset text.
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
  // A bare name such as "tree.glb" has an empty parent path, which is_directory would reject, so
  // it stands for the current folder.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return "cannot write: no folder " + folder.string();
  if (fs::is_directory(path, ec)) return "cannot write: it is a folder";
  return {};
}

bool Export(const TreeOutput& tree, const host::ParameterContainer& container,
            const fs::path& path, const BuildRequest& request, std::string* error) {
  switch (FormatOf(path)) {
    case OutputFormat::Gltf: {
      ExportOptions options;
      options.gpuInstancing = request.gpuInstancing;
      return WriteGltf(tree, path, options, error);
    }
    case OutputFormat::Obj: return WriteObj(tree, path, error);
    case OutputFormat::Dump:
      // The callback can return true unconditionally because WriteFileAtomically tests the stream
      // itself after flushing.
      return WriteFileAtomically(
          path,
          [&](std::ostream& out, std::string*) {
            WriteDump(tree, container, out);
            return true;
          },
          error);
    case OutputFormat::Png: {
      PreviewOptions options;
      // The result can be ignored: RunBuild has already rejected a view that does not parse.
      ParseView(request.view, &options.view);
      options.width = options.height = request.size;
      Image image;
      return RenderPreview(tree, options, &image, error) && WritePng(image, path, error);
    }
    case OutputFormat::Unknown: break;
  }
  *error = "unknown output format";
  return false;
}

void PrintStats(const TreeOutput& tree, const host::BaseObject& generator,
                const nlohmann::ordered_json& exportSeconds, double buildSeconds) {
  const host::PolygonObject* mesh = TreeMesh(tree);
  int64_t instances = 0;
  // Counts direct children of the output only; each comparison adds 0 or 1. Without an output the
  // loop does not run and the count stays 0.
  for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
       o = o->Next()) {
    instances += o->Type() == host::OBJECT_INSTANCE;
  }
  const host::Vector min = generator.Data().GetVector(3000);
  const host::Vector max = generator.Data().GetVector(3001);
  nlohmann::ordered_json stats;
  stats["points"] = mesh ? mesh->PointCount() : 0;
  stats["polygons"] = mesh ? mesh->PolygonCount() : 0;
  stats["instances"] = instances;
  stats["bounds"] = {{"min", {min.x, min.y, min.z}}, {"max", {max.x, max.y, max.z}}};
  nlohmann::ordered_json seconds;
  for (const auto& [phase, value] : generator.BuildTimes()) seconds[phase] = value;
  seconds["build"] = buildSeconds;
  seconds["export"] = exportSeconds;
  stats["seconds"] = seconds;
  std::cout << stats.dump() << std::endl;
}

}  // namespace

// The comparison is case-sensitive and sees the last extension only: "a.tar.obj" is Obj, while
// "a.OBJ" is Unknown and gets refused as an output.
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
      // An unknown extension is a mistake in the command line, while a missing folder or a folder
      // in the file's place is an output error, so the exit codes differ.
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
  // Command-line settings are appended behind the preset's own edits, in the order given, so
  // ApplyEdits receives both as one list.
  for (const SettingArgument& setting : request.settings) {
    ParameterEdit edit;
    const bool ok = setting.unset ? ParseUnset(setting.text, rules, &edit, &error)
                                  : ParseSetting(setting.text, rules, &edit, &error);
    if (!ok) return Fail(EXIT_USAGE, setting.unset ? "--unset" : "--set", error);
    preset.edits.push_back(std::move(edit));
  }
  // Leaf sources from the request replace the preset's list as a whole; the two are not merged.
  const std::vector<std::string>& leaves = request.leaves.empty() ? preset.leaves : request.leaves;
  if (leaves.size() > 2) {
    return Fail(EXIT_USAGE, "--leaf", "at most two leaf sources, not " +
                                          std::to_string(leaves.size()));
  }

  // Declared before the tree, so it is destroyed after it: the tree holds pointers to leaves that
  // hang under this generator. The holder also covers every early return below.
  GeneratorHolder generator{session.NewGenerator()};
  if (!generator.object) return Fail(EXIT_INTERNAL, "generator", "the host could not make one");
  ApplyEdits(preset.edits, generator.object->Data());
  TreeOutput tree;
  for (size_t i = 0; i < leaves.size(); ++i) {
    host::PolygonObject* leaf = LoadLeafSource(leaves[i], &error);
    if (!leaf) return Fail(EXIT_INPUT, leaves[i], error);
    // Once inserted, a leaf is freed with the generator, so a failure on the second leaf needs no
    // cleanup for the first.
    leaf->InsertUnder(generator.object);
    tree.leafSources[i] = leaf;
  }
  // Taken after the edits are applied, so it records the generator's resulting parameters and the
  // leaf sources really used, not the preset file's text.
  tree.presetJson = PresetJson(generator.object->Data(), session.catalogue(), leaves);

  const auto buildStart = Clock::now();
  {
    ProgressLine progress("building", request.quiet);
    host::HierarchyHelp help;
    // hardware_concurrency may return 0 when the count is unknown; at least one thread is
    // requested.
    help.threads = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    help.cancel = interrupted;
    tree.output = host::EvaluateOutput(generator.object, help);
  }
  const double buildSeconds = SecondsSince(buildStart);
  // Tested before the missing output, since a cancelled evaluation may give none either and would
  // then be reported as a refusal. A tree finished just before the interrupt is dropped too.
  if (stopped()) return Fail(EXIT_INTERRUPTED, "build", "interrupted; nothing written");
  if (!tree.output) {
    const std::string& reason = generator.object->Status();
    return Fail(EXIT_REFUSED, "tree", reason.empty() ? "the module gave no output" : reason);
  }

  // Starts as an empty object so that a build without outputs prints {} for the export times
  // rather than null.
  nlohmann::ordered_json exportSeconds = nlohmann::ordered_json::object();
  for (const fs::path& output : request.outputs) {
    // Outputs are finished one by one: with three outputs and an interrupt during the first, the
    // first may be complete, and the second is named as not written. Earlier files stay in place,
    // as they do when a later export fails.
    if (stopped()) return Fail(EXIT_INTERRUPTED, output.string(), "interrupted; not written");
    const auto start = Clock::now();
    ProgressLine progress("writing " + output.string(), request.quiet);
    if (!Export(tree, generator.object->Data(), output, request, &error)) {
      return Fail(EXIT_OUTPUT, output.string(), error);
    }
    exportSeconds[output.string()] = SecondsSince(start);
  }
  if (request.stats) PrintStats(tree, *generator.object, exportSeconds, buildSeconds);
  return EXIT_OK;
}

}  // namespace app
