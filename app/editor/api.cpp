// The editor server's API handlers.
#include "app/editor/api.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/core/catalogue.h"
#include "app/core/leaf_sources.h"
#include "app/core/preset.h"
#include "app/core/preset_files.h"
#include "app/core/tree_builder.h"
#include "app/export/export_memory.h"
#include "app/export/view_stream.h"
#include "app/formats/formats.h"
#include "app/lod/lod.h"
#include "app/preview/preview.h"
#include "host/files.h"
#include "host/json_input.h"
#include "host/operations.h"

namespace app {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// A build or export request, checked: what to build and the uploads it reads, held so their
// files stay while it builds.
struct EditorApi::TreeRequest {
  std::string client;
  int64_t sequence = 0;
  Preset preset;
  std::vector<LeafChoice> leaves;
  std::vector<std::shared_ptr<const LeafUpload>> uploads;
};

namespace {

constexpr const char* SUPERSEDED = "superseded by a newer build of this client";
constexpr int PREVIEW_MIN_SIZE = 16;  // as the command's --size
constexpr size_t SEND_CHUNK = size_t{1} << 20;

// What format= asks for: a file of a format, or the file its writer puts beside.
struct Download {
  const OutputFormat* format = nullptr;
  bool companion = false;

  std::string_view extension() const {
    return companion ? format->companion : format->extensions.front();
  }
  std::string_view mediaType() const {
    return companion ? format->companionType : format->mediaType;
  }
};

// The download called `name` ("glb", "mtl"), in any case; no format when none is.
Download FindDownload(std::string_view name) {
  if (const OutputFormat* format = FindFormat(name)) return {format, false};
  for (const OutputFormat& format : OutputFormats()) {
    if (!format.companion.empty() && host::SameInAnyCase(format.companion.substr(1), name)) {
      return {&format, true};
    }
  }
  return {};
}

int StatusOf(BuildFailure failure) {
  switch (failure) {
    case BuildFailure::Input:
      return HTTP_BAD_REQUEST;
    case BuildFailure::Refused:
      return HTTP_UNPROCESSABLE;
    case BuildFailure::Cancelled:
      return HTTP_CONFLICT;
    case BuildFailure::None:
    case BuildFailure::Internal:
      break;
  }
  return HTTP_INTERNAL;
}

bool BodyTooLarge(const httplib::Request& request, httplib::Response& response, size_t limit) {
  if (request.body.size() <= limit) return false;
  AnswerError(response, HTTP_TOO_LARGE, OverLimitReason(limit));
  return true;
}

ordered_json JsonOfValue(const host::Value* value) {
  if (!value) return nullptr;
  if (auto* i = std::get_if<int32_t>(value)) return *i;
  if (auto* b = std::get_if<bool>(value)) return *b;
  if (auto* d = std::get_if<double>(value)) return *d;
  if (auto* s = std::get_if<std::string>(value)) return *s;
  if (auto* v = std::get_if<host::Vector>(value)) return {v->x, v->y, v->z};
  return nullptr;
}

std::string ParametersJson(const Session& session) {
  const host::Description& description = *session.catalogue().description;
  ordered_json groups = ordered_json::array();
  for (const auto& g : description.groups) groups.push_back({{"name", g.name}, {"label", g.label}});
  host::BaseObject* generator = session.NewGenerator();
  ordered_json parameters = ordered_json::array();
  for (const auto& p : description.parameters) {
    ordered_json entry;
    entry["id"] = p.id;
    entry["identifier"] = p.identifier;
    entry["type"] = host::TypeName(p.type);
    entry["group"] = p.group;
    entry["unit"] = p.unit;
    entry["min"] = p.min ? ordered_json(*p.min) : ordered_json(nullptr);
    entry["max"] = p.max ? ordered_json(*p.max) : ordered_json(nullptr);
    entry["readOnly"] = p.readOnly;
    entry["label"] = p.label;
    entry["initial"] = JsonOfValue(generator ? generator->Data().Find(p.id) : nullptr);
    // What the build reads when the page clears the value: a value, or a rule in words.
    const ReadingDefault reading = ReadingDefaultOf(p);
    entry["default"] = reading.rule.empty() ? JsonOfValue(reading.value ? &*reading.value : nullptr)
                                            : ordered_json(reading.rule);
    parameters.push_back(std::move(entry));
  }
  host::FreeObject(generator);
  return ordered_json{{"groups", groups}, {"parameters", parameters}}.dump();
}

// Writes `download` of `build` as tree.<extension> into `folder`, which it makes, with the
// command's writers, so a download equals `sylvek build -o tree.<extension>`. The file path,
// or empty with the reason.
fs::path ExportFile(const TreeBuild& build, const Download& download, const OutputOptions& options,
                    const fs::path& folder, std::string* error) {
  std::error_code ec;
  if (!fs::create_directory(folder, ec)) {
    *error = "the server cannot write its files: " + ec.message();
    return {};
  }
  const OutputFormat& format = *download.format;
  const fs::path file = folder / (std::string("tree") += format.extensions.front());
  host::AtomicFiles files;
  fs::path failed;
  if (!format.write(build.tree(), build.generator()->Data(), file, options, files, error) ||
      !files.Commit(&failed, error)) {
    fs::remove_all(folder, ec);
    return {};
  }
  return fs::path(file).replace_extension(download.extension());
}

// The view's .glb, in memory or mapped from its file.
struct ViewGlb {
  std::string memory;
  host::MappedFile mapped;
  std::string_view bytes;
};

// Makes the view's .glb of `build` (`download`, the .glb's) with `options`, which is rewritten at
// once: in memory when its export takes up to `inMemory` bytes, where a file would cost the pages
// of its cache afresh on every request and its reading back; else through a file in `folder`, whose
// pages the system can write out, rather than add its whole size to the server's memory. False with
// the reason, or once `cancel` is set.
bool MakeViewGlb(const TreeBuild& build, const Download& download, const OutputOptions& options,
                 double inMemory, const fs::path& folder, const std::atomic<bool>& cancel,
                 ViewGlb* glb, std::string* error) {
  // The export's peak beside the tree, above what its file weighs: room the bytes never outgrow.
  const double expected = ExportBytes(build.tree());
  if (expected <= inMemory) {
    host::AtomicFiles files(&cancel, host::AtomicFiles::Mode::Memory,
                            static_cast<size_t>(expected));
    if (!download.format->write(build.tree(), build.generator()->Data(), "tree.glb", options, files,
                                error)) {
      return false;
    }
    glb->memory = std::move(files.measured().front().contents);
    glb->bytes = glb->memory;
    return true;
  }
  const fs::path file = ExportFile(build, download, options, folder, error);
  if (file.empty()) return false;
  // Mapped, not copied: the mapping outlives the file's removal.
  const bool read = glb->mapped.Open(file, error);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  glb->bytes = glb->mapped.bytes();
  return read;
}

// Answers the file's bytes read as they are sent, never all in memory (a tree in the work
// budget can make gigabytes), and removes `folder` once they are.
void SendFile(httplib::Response& response, const fs::path& file, const fs::path& folder,
              std::string_view contentType) {
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  std::error_code ec;
  const size_t size = fs::file_size(file, ec);
  response.set_content_provider(
      ec ? 0 : size, std::string(contentType),
      [in](size_t offset, size_t length, httplib::DataSink& sink) {
        std::vector<char> chunk(std::min(length, SEND_CHUNK));
        in->seekg(static_cast<std::streamoff>(offset));
        in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        return in->gcount() > 0 && sink.write(chunk.data(), static_cast<size_t>(in->gcount()));
      },
      [in, folder](bool) {
        in->close();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
      });
}

// Whether a glTF or OBJ export writes its textures, from its query: "textures=false" leaves
// them out; the default writes them.
bool ParseTextures(const httplib::Request& request, bool* textures, std::string* error) {
  if (!request.has_param("textures")) return true;
  const std::string value = request.get_param_value("textures");
  if (value != "true" && value != "false") {
    *error = "textures " + host::QuoteText(value) + " is not true or false";
    return false;
  }
  *textures = value == "true";
  return true;
}

// The levels of detail of an export from its query: "lod=N", glTF only; 1 (the tree alone)
// without it.
bool ParseLod(const httplib::Request& request, const Download& download, int* levels,
              std::string* error) {
  if (!request.has_param("lod")) return true;
  const std::string text = request.get_param_value("lod");
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *levels);
  if (ec != std::errc() || end != text.data() + text.size()) {
    *error = "lod " + host::QuoteText(text) + " is not a whole number of levels";
    return false;
  }
  *error = LodLevelsProblem(*levels);
  const std::string_view format = download.format->name;
  if (error->empty() && *levels > 1 &&
      (download.companion || (format != "glb" && format != "gltf"))) {
    *error = "levels of detail are written to glTF only (glb, gltf), not to " +
             std::string(download.extension().substr(1));
  }
  if (!error->empty()) *error = "lod: " + *error;
  return error->empty();
}

// The preview options of a png export from its query: view and size.
bool ParsePreview(const httplib::Request& request, int maxSize, PreviewOptions* options,
                  std::string* error) {
  const std::string view =
      request.has_param("view") ? request.get_param_value("view") : "three-quarter";
  if (!ParseView(view, &options->view)) {
    *error = "view " + host::QuoteText(view) + " is not front, side, top or three-quarter";
    return false;
  }
  const std::string size = request.has_param("size") ? request.get_param_value("size") : "1024";
  int pixels = 0;
  const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), pixels);
  if (ec != std::errc() || end != size.data() + size.size() || pixels < PREVIEW_MIN_SIZE ||
      pixels > maxSize) {
    *error = "size " + host::QuoteText(size) + " is not a whole number of pixels from " +
             std::to_string(PREVIEW_MIN_SIZE) + " to " + std::to_string(maxSize);
    return false;
  }
  options->width = options->height = pixels;
  return true;
}

// The levels of detail below the tree of `build`; false with the failure.
bool BuildLevels(const TreeOutput& tree, int levels, const std::atomic<bool>* stopping,
                 LowerLevels* lower, BuildError* failure) {
  LodOptions lod;
  lod.levels = levels;
  lod.impostor.cancel = stopping;
  if (BuildLowerLevels(tree, lod, lower, &failure->reason)) return true;
  failure->kind = stopping->load() ? BuildFailure::Cancelled : BuildFailure::Internal;
  return false;
}

// The unit of an export: its query's unit=, else the preset's, else DEFAULT_FILE_UNIT.
bool ParseUnit(const httplib::Request& request, const Preset& preset, LengthUnit* unit,
               std::string* error) {
  if (!request.has_param("unit")) {
    *unit = preset.output.unit.value_or(DEFAULT_FILE_UNIT);
    return true;
  }
  const std::string text = request.get_param_value("unit");
  const std::optional<LengthUnit> parsed = ParseLengthUnit(text);
  if (!parsed) {
    *error = "unit " + host::QuoteText(text) + " is not a length unit; use one of " +
             std::string(LengthUnitChoices());
    return false;
  }
  *unit = *parsed;
  return true;
}

// What a build of the preset needs beyond its parameters, written in `unit`.
OutputSettings SettingsOf(const Preset& preset, LengthUnit unit) {
  OutputSettings settings = preset.output;
  settings.unit = unit;
  return settings;
}

// The options of a download of `download`: a download is one file, so a .gltf carries its
// images inside; an .obj and its .mtl cannot, so they come with flat colours by default (the
// command writes their images beside them).
OutputOptions DownloadOptions(const Download& download) {
  OutputOptions options;
  options.exporter.embedImages = true;
  if (download.format->name == "obj") options.exporter.textures = false;
  return options;
}

// The byte size of every download of `build` but the picture, by extension ("glb", "mtl"),
// each file written by its writer into a counter. False with the reason.
bool MeasureDownloads(const TreeBuild& build, LengthUnit unit, const std::atomic<bool>& cancel,
                      ordered_json* sizes, std::string* error) {
  for (const OutputFormat& format : OutputFormats()) {
    // A picture costs a ray-traced render: its size is left to its download.
    if (format.name == "png") continue;
    OutputOptions options = DownloadOptions({&format, false});
    options.exporter.unit = unit;
    host::AtomicFiles files(&cancel, host::AtomicFiles::Mode::Measure);
    const fs::path path = std::string("tree") += format.extensions.front();
    if (!format.write(build.tree(), build.generator()->Data(), path, options, files, error)) {
      *error = std::string(format.name) + ": " + *error;
      return false;
    }
    for (const host::AtomicFiles::Measured& file : files.measured()) {
      (*sizes)[file.path.extension().string().substr(1)] = file.bytes;
    }
  }
  return true;
}

}  // namespace

EditorApi::EditorApi(const Session& session, const ServerOptions& options, PrivateFolder& folder)
    : session_(session),
      options_(options),
      folder_(folder),
      uploads_(folder, options.keptUploads),
      builds_(options.waitingBuilds),
      parameters_(ParametersJson(session)) {}

void EditorApi::CancelAll() {
  stopping_ = true;
  clients_.CancelAll();
}

void EditorApi::StopBuilds() {
  builds_.Stop();
}

bool EditorApi::RunBuild(const std::function<void()>& job, const std::atomic<bool>& cancel,
                         httplib::Response& response) {
  switch (builds_.Run(job, cancel)) {
    case BuildQueue::Outcome::Ran:
      return true;
    case BuildQueue::Outcome::Cancelled:
      AnswerError(response, HTTP_CONFLICT, SUPERSEDED);
      return false;
    case BuildQueue::Outcome::Full:
      AnswerError(response, HTTP_UNAVAILABLE,
                  std::to_string(options_.waitingBuilds) + " builds wait already; try again");
      return false;
    case BuildQueue::Outcome::Stopped:
      break;
  }
  AnswerError(response, HTTP_UNAVAILABLE, "the server is stopping");
  return false;
}

void EditorApi::Parameters(const httplib::Request&, httplib::Response& response) const {
  response.set_content(parameters_, "application/json");
}

void EditorApi::Presets(const httplib::Request&, httplib::Response& response) const {
  std::vector<std::string> errors;
  ordered_json presets = ordered_json::array();
  for (PresetFile& file : ReadPresetFolder(options_.presets, &errors)) {
    presets.push_back({{"name", std::move(file.name)}, {"preset", std::move(file.preset)}});
  }
  for (const std::string& error : errors) {
    std::fprintf(stderr, "sylvek: %s; left out of the presets\n", error.c_str());
  }
  response.set_content(ordered_json{{"presets", presets}}.dump(), "application/json");
}

void EditorApi::Upload(const httplib::Request& request, httplib::Response& response) {
  if (BodyTooLarge(request, response, options_.uploadBodyLimit)) return;
  if (!request.has_header("X-Sylvek-Filename")) {
    AnswerError(response, HTTP_BAD_REQUEST,
                "name the file in the X-Sylvek-Filename header (leaf.obj, .gltf or .glb)");
    return;
  }
  std::string error;
  const auto upload =
      uploads_.Add(request.get_header_value("X-Sylvek-Filename"), request.body, &error);
  if (!upload) {
    AnswerError(response, HTTP_BAD_REQUEST, error);
    return;
  }
  response.set_content(
      ordered_json{{"id", upload->id}, {"name", upload->name}, {"polygons", upload->polygons}}
          .dump(),
      "application/json");
}

bool EditorApi::ParseTreeRequest(const httplib::Request& request, TreeRequest* tree,
                                 httplib::Response& response) const {
  if (BodyTooLarge(request, response, options_.buildBodyLimit)) return false;
  constexpr const char* KEYS = "\"client\", \"sequence\" and \"preset\"";
  json document;
  std::string error;
  auto refuse = [&](const std::string& reason) {
    AnswerError(response, HTTP_BAD_REQUEST, reason);
    return false;
  };
  if (host::ParseJsonInput(request.body, "request", &document, &error) != host::JsonFailure::None) {
    return refuse(error);
  }
  if (!document.is_object()) {
    return refuse(std::string("a request is a JSON object with ") + KEYS);
  }
  for (const auto& [key, value] : document.items()) {
    if (key != "client" && key != "sequence" && key != "preset") {
      return refuse("unknown key " + host::QuoteText(key) + "; a request has " + KEYS);
    }
  }
  if (const auto client = document.find("client"); client != document.end()) {
    if (!client->is_string()) return refuse("\"client\" must be a string");
    tree->client = client->get<std::string>();
  }
  if (const auto sequence = document.find("sequence"); sequence != document.end()) {
    // An unsigned number past int64's range would wrap in get<int64_t>.
    const bool fits = sequence->is_number_integer() &&
                      (!sequence->is_number_unsigned() ||
                       sequence->get<uint64_t>() <= uint64_t{std::numeric_limits<int64_t>::max()});
    if (!fits) {
      return refuse(
          "\"sequence\" must be a whole number from -9223372036854775808 to "
          "9223372036854775807, not " +
          host::QuoteJson(*sequence));
    }
    tree->sequence = sequence->get<int64_t>();
  }
  const auto preset = document.find("preset");
  if (preset != document.end() && !preset->is_object()) {
    return refuse("\"preset\" must be a preset object");
  }
  // The command's own checks: types and ranges, never unchecked over HTTP.
  const PresetRules rules{&session_.catalogue(), false};
  if (!PresetFromJson(preset != document.end() ? *preset : json::object(), "preset", rules,
                      &tree->preset, &error)) {
    return refuse(error);
  }
  // A texture is a path on this machine: a client naming one could read any image here.
  const MaterialLooks& looks = tree->preset.output.materials;
  for (const auto& [key, texture] :
       {std::pair{"bark", &looks.bark.texture}, {"leaf", &looks.leaf.texture}}) {
    if (!texture->empty()) {
      return refuse(std::string("preset: materials.") + key +
                    ".texture names a file of the server; the editor takes generated textures");
    }
  }
  for (const std::string& leaf : tree->preset.leaves) {
    if (leaf == BUILTIN_LEAF) {
      tree->leaves.push_back({leaf, leaf});
      continue;
    }
    auto upload = uploads_.Find(leaf);
    if (!upload) {
      return refuse("unknown leaf source " + host::QuoteText(leaf) +
                    "; use \"builtin\" or the id of one of the " +
                    std::to_string(options_.keptUploads) + " newest uploads");
    }
    // As when it was sent: the files beside it are other uploads, not its own.
    tree->leaves.push_back({upload->file.string(), upload->name, LeafBuffers::Inside});
    tree->uploads.push_back(std::move(upload));
  }
  return true;
}

void EditorApi::Build(const httplib::Request& request, httplib::Response& response) {
  const std::string wind = request.get_param_value("wind");
  if (request.has_param("wind") && wind != "0" && wind != "1") {
    return AnswerError(response, HTTP_BAD_REQUEST,
                       "wind=" + host::QuoteText(wind) + ": the view's wind is 0 or 1");
  }
  TreeRequest tree;
  if (!ParseTreeRequest(request, &tree, response)) return;
  response.set_header("X-Sylvek-Sequence", std::to_string(tree.sequence));
  const auto turn = clients_.Enter(tree.client, tree.sequence);
  if (!turn || turn->superseded()) return AnswerError(response, HTTP_CONFLICT, SUPERSEDED);
  TreeBuild build;
  BuildError failure;
  const LengthUnit unit = tree.preset.output.unit.value_or(DEFAULT_FILE_UNIT);
  if (!build.Prepare(session_, tree.preset.edits, tree.leaves, &failure,
                     SettingsOf(tree.preset, unit))) {
    return AnswerError(response, StatusOf(failure.kind), failure.input + ": " + failure.reason);
  }
  // The page's view sways the tree: the skeleton costs little beside the build.
  build.RecordSkeleton(true);
  bool built = false;
  ordered_json enabled;
  // The build and the enabling query that answers for it, with no other build between them:
  // every build of the server runs on the build thread.
  const auto job = [&] {
    if (options_.beforeBuild) options_.beforeBuild(tree.sequence, turn->cancel());
    host::HierarchyHelp help;
    help.threads = BuildThreads();
    help.cancel = &turn->cancel();
    built = build.Evaluate(help, &failure);
    if (failure.kind != BuildFailure::Cancelled) {
      enabled = EnabledParameters(build, session_.catalogue());
    }
  };
  if (!RunBuild(job, turn->cancel(), response)) return;
  if (failure.kind == BuildFailure::Cancelled) {
    return AnswerError(response, HTTP_CONFLICT, SUPERSEDED);
  }
  response.set_header("X-Sylvek-Enabled", enabled.dump());
  if (!built) return AnswerError(response, StatusOf(failure.kind), failure.reason);
  std::string error;
  const Download glb = FindDownload("glb");
  // The page's view frames and lights the tree in the host's centimetres, whatever the unit
  // the files are written in.
  OutputOptions preview;
  preview.exporter.unit = LengthUnit::Centimetre;
  preview.exporter.wind = true;
  // The stream keeps only what the view reads: the export need not write the rest.
  const bool stream = request.get_param_value("stream") == "view";
  preview.exporter.view = !stream       ? ViewExport::Full
                          : wind == "1" ? ViewExport::Swaying
                                        : ViewExport::Still;
  if (!stream) {
    const fs::path folder = folder_.NewFile("build", "");
    const fs::path file = ExportFile(build, glb, preview, folder, &error);
    if (file.empty()) return AnswerError(response, HTTP_INTERNAL, "glb: " + error);
    response.set_header("X-Sylvek-Stats", BuildStats(build).dump());
    return SendFile(response, file, folder, glb.mediaType());
  }
  ViewGlb full;
  if (!MakeViewGlb(build, glb, preview, options_.viewGlbInMemory, folder_.NewFile("build", ""),
                   turn->cancel(), &full, &error)) {
    // Stopped or superseded while exporting, as a build is.
    if (turn->cancel()) return AnswerError(response, HTTP_CONFLICT, SUPERSEDED);
    return AnswerError(response, HTTP_INTERNAL, "glb: " + error);
  }
  response.set_header("X-Sylvek-Stats", BuildStats(build).dump());
  std::string streamed;
  ViewStreamOptions view;
  view.wind = wind == "1";
  if (!ViewStreamOf(full.bytes, view, &streamed, &error)) {
    return AnswerError(response, HTTP_INTERNAL, "view stream: " + error);
  }
  if (turn->superseded()) return AnswerError(response, HTTP_CONFLICT, SUPERSEDED);
  response.set_content(std::move(streamed), std::string(glb.mediaType()));
}

void EditorApi::Stop(const httplib::Request& request, httplib::Response& response) {
  json document;
  std::string error;
  if (host::ParseJsonInput(request.body, "request", &document, &error) != host::JsonFailure::None) {
    return AnswerError(response, HTTP_BAD_REQUEST, error);
  }
  const auto client = document.is_object() ? document.find("client") : document.end();
  if (client == document.end() || !client->is_string()) {
    return AnswerError(response, HTTP_BAD_REQUEST,
                       "a stop is a JSON object with \"client\", a string");
  }
  const bool stopped = clients_.Cancel(client->get<std::string>());
  response.set_content(json{{"stopped", stopped}}.dump(), "application/json");
}

void EditorApi::Export(const httplib::Request& request, httplib::Response& response) {
  const std::string name = request.has_param("format") ? request.get_param_value("format") : "";
  const Download download = FindDownload(name);
  if (!download.format) {
    return AnswerError(response, HTTP_BAD_REQUEST,
                       "unknown format " + host::QuoteText(name) + "; use " + FormatNames(true));
  }
  OutputOptions options = DownloadOptions(download);
  std::string error;
  const bool obj = download.format->name == "obj";
  if (!ParseTextures(request, &options.exporter.textures, &error)) {
    return AnswerError(response, HTTP_BAD_REQUEST, error);
  }
  if (obj && options.exporter.textures) {
    return AnswerError(response, HTTP_BAD_REQUEST,
                       "textures=true: an OBJ download is one file and cannot carry its images; "
                       "download a .glb or .gltf, or write the OBJ with sylvek build");
  }
  int levels = 1;
  if (!ParseLod(request, download, &levels, &error)) {
    return AnswerError(response, HTTP_BAD_REQUEST, error);
  }
  // Only the picture reads the preview's options; the others ignore them.
  if (download.format->name == "png" &&
      !ParsePreview(request, options_.previewMaxSize, &options.preview, &error)) {
    return AnswerError(response, HTTP_BAD_REQUEST, error);
  }
  TreeRequest tree;
  if (!ParseTreeRequest(request, &tree, response)) return;
  if (!ParseUnit(request, tree.preset, &options.exporter.unit, &error)) {
    return AnswerError(response, HTTP_BAD_REQUEST, error);
  }
  TreeBuild build;
  BuildError failure;
  if (!build.Prepare(session_, tree.preset.edits, tree.leaves, &failure,
                     SettingsOf(tree.preset, options.exporter.unit))) {
    return AnswerError(response, StatusOf(failure.kind), failure.input + ": " + failure.reason);
  }
  build.RecordSkeleton(levels > 1);
  bool built = false;
  LowerLevels lower;
  const auto job = [&] {
    host::HierarchyHelp help;
    help.threads = BuildThreads();
    help.cancel = &stopping_;
    built = build.Evaluate(help, &failure);
    if (built && levels > 1)
      built = BuildLevels(build.tree(), levels, &stopping_, &lower, &failure);
  };
  if (!RunBuild(job, stopping_, response)) return;
  if (!built) return AnswerError(response, StatusOf(failure.kind), failure.reason);
  if (levels > 1) ExportLevelsTo(lower, &options.exporter);
  const fs::path folder = folder_.NewFile("export", "");
  const fs::path file = ExportFile(build, download, options, folder, &error);
  if (file.empty()) {
    return AnswerError(response, HTTP_INTERNAL, std::string(download.format->name) + ": " + error);
  }
  response.set_header("Content-Disposition",
                      "attachment; filename=\"" + file.filename().string() + "\"");
  SendFile(response, file, folder, download.mediaType());
}

void EditorApi::Sizes(const httplib::Request& request, httplib::Response& response) {
  TreeRequest tree;
  if (!ParseTreeRequest(request, &tree, response)) return;
  LengthUnit unit = DEFAULT_FILE_UNIT;
  std::string error;
  if (!ParseUnit(request, tree.preset, &unit, &error)) {
    return AnswerError(response, HTTP_BAD_REQUEST, error);
  }
  TreeBuild build;
  BuildError failure;
  if (!build.Prepare(session_, tree.preset.edits, tree.leaves, &failure,
                     SettingsOf(tree.preset, unit))) {
    return AnswerError(response, StatusOf(failure.kind), failure.input + ": " + failure.reason);
  }
  bool built = false;
  ordered_json sizes;
  double measureSeconds = 0;
  const auto job = [&] {
    host::HierarchyHelp help;
    help.threads = BuildThreads();
    help.cancel = &stopping_;
    if (!build.Evaluate(help, &failure)) return;
    const auto start = std::chrono::steady_clock::now();
    built = MeasureDownloads(build, unit, stopping_, &sizes, &error);
    measureSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  if (!RunBuild(job, stopping_, response)) return;
  if (!built && failure.kind != BuildFailure::None) {
    return AnswerError(response, StatusOf(failure.kind), failure.reason);
  }
  if (!built) return AnswerError(response, HTTP_INTERNAL, error);
  ordered_json answer;
  answer["bytes"] = sizes;
  answer["seconds"] = {{"build", build.seconds()}, {"measure", measureSeconds}};
  response.set_content(answer.dump(), "application/json");
}

}  // namespace app
