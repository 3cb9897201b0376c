// The one table of output formats: for each its name, its extensions, its media type, its
// writer, and the reader of the preset its files carry. `sylvek build` (-o and --preset),
// `sylvek batch --format` and the editor's /api/export all find their formats here, so a new
// format is one entry of the table in formats.cpp.
//
// The table is a library of its own above app/preview: the PNG format's writer renders a
// preview, and app/preview stands on app/export, so no lower library sees every writer.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/tree_output.h"
#include "app/export/options.h"
#include "app/preview/preview.h"
#include "host/container.h"
#include "host/files.h"

namespace app {

// What the writers take besides the tree; each format reads its own part.
struct OutputOptions {
  ExportOptions exporter;  // glTF and OBJ
  PreviewOptions preview;  // PNG
};

struct OutputFormat {
  // Writes `tree` (and for the dump the generator's `container`) for `path` and its companion
  // into `files`, renamed into place when the set commits. False with the reason (without the
  // path): "interrupted" once the set or the preview's options are cancelled.
  using Writer = bool (*)(const TreeOutput& tree, const host::ParameterContainer& container,
                          const std::filesystem::path& path, const OutputOptions& options,
                          host::AtomicFiles& files, std::string* error);
  // Reads the preset JSON text a file of the format carries. False with the reason (without
  // the path) when it cannot be read or carries none.
  using PresetReader = bool (*)(const std::filesystem::path& path, std::string* presetJson,
                                std::string* error);

  std::string_view name;                     // "glb": batch's --format, the editor's format=
  std::vector<std::string_view> extensions;  // ".glb"; the first is the one files get by name
  std::string_view mediaType;                // for HTTP
  Writer write = nullptr;
  PresetReader readPreset = nullptr;  // null: the format's files carry no preset
  // The extension of a file the writer puts beside (OBJ's materials, ".mtl") and its media
  // type; empty when there is none.
  std::string_view companion = {};
  std::string_view companionType = {};
};

// Every format, in the order messages list them.
std::span<const OutputFormat> OutputFormats();

// The format called `name` ("glb" or "GLB"), in any case; null when none is.
const OutputFormat* FindFormat(std::string_view name);

// The format of a file by its extension, in any case (tree.GLB is glb); null when none.
const OutputFormat* FormatOfFile(const std::filesystem::path& path);

// The names as a message lists them: "glb, gltf, obj, json or png"; with `companions` the
// files written beside follow their format's name ("obj, mtl").
std::string FormatNames(bool companions = false);
// Every extension as a message lists them: ".glb, .gltf, .obj, .json or .png".
std::string FormatExtensions();

}  // namespace app
