// The table of output formats and the adapters from its one writer signature to each writer.
#include "app/formats/formats.h"

#include <algorithm>

#include "app/export/dump.h"
#include "app/export/gltf.h"
#include "app/export/obj.h"
#include "app/materials/image.h"
#include "host/files.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// Serves both the glb and the gltf entry; no argument names the entry used, so `path` has to tell
// them apart.
bool WriteGltfFile(const TreeOutput& tree, const host::ParameterContainer&, const fs::path& path,
                   const OutputOptions& options, host::AtomicFiles& files, std::string* error) {
  return WriteGltf(tree, path, options.exporter, files, error);
}

bool WriteObjFile(const TreeOutput& tree, const host::ParameterContainer&, const fs::path& path,
                  const OutputOptions& options, host::AtomicFiles& files, std::string* error) {
  return WriteObj(tree, path, options.exporter, files, error);
}

// The one adapter that uses the container; the others leave that parameter unnamed.
bool WriteDumpFile(const TreeOutput& tree, const host::ParameterContainer& container,
                   const fs::path& path, const OutputOptions&, host::AtomicFiles& files,
                   std::string* error) {
  return files.Add(
      path,
      [&](std::ostream& out, std::string*) {
        // WriteDump returns no result, so the callback has no failure of its own to report.
        WriteDump(tree, container, out);
        return true;
      },
      error);
}

bool WritePreviewFile(const TreeOutput& tree, const host::ParameterContainer&, const fs::path& path,
                      const OutputOptions& options, host::AtomicFiles& files, std::string* error) {
  return files.Add(
      path,
      [&](std::ostream& out, std::string* why) {
        Image image;
        // The picture is encoded only once rendering has succeeded, and `why` gets the reason from
        // whichever step failed.
        return RenderPreview(tree, options.preview, &image, why) && WritePng(image, out, why);
      },
      error);
}

// Built on the first call and kept until the program ends. The vector is const, so the span and
// pointers handed out by the functions below stay valid. Lookups take the first match, so entries
// should not share a name or extension. Fields an entry leaves out keep their defaults, such as
// the null readPreset of json and png.
const std::vector<OutputFormat>& Table() {
  static const std::vector<OutputFormat> formats = {
      {.name = "glb",
       .extensions = {".glb"},
       .mediaType = "model/gltf-binary",
       .write = WriteGltfFile,
       .readPreset = ReadGltfPreset},
      {.name = "gltf",
       .extensions = {".gltf"},
       .mediaType = "model/gltf+json",
       .write = WriteGltfFile,
       .readPreset = ReadGltfPreset},
      {.name = "obj",
       .extensions = {".obj"},
       .mediaType = "model/obj",
       .write = WriteObjFile,
       .readPreset = ReadObjPreset,
       .companion = MTL_EXTENSION,
       .companionType = "model/mtl"},
      {.name = "json",
       .extensions = {".json"},
       .mediaType = "application/json",
       .write = WriteDumpFile},
      {.name = "png", .extensions = {".png"}, .mediaType = "image/png", .write = WritePreviewFile},
  };
  return formats;
}

// "a, b or c".
std::string InWords(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first, and the last one gets " or ". One item
    // stands alone, two become "a or b", and an empty list gives an empty string.
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

// A view of the static table; nothing is copied.
std::span<const OutputFormat> OutputFormats() {
  return Table();
}

const OutputFormat* FindFormat(std::string_view name) {
  for (const OutputFormat& format : Table()) {
    if (host::SameInAnyCase(format.name, name)) return &format;
  }
  return nullptr;
}

// Tries every extension of a format, not just the first, which matters only for naming new files.
const OutputFormat* FormatOfFile(const fs::path& path) {
  for (const OutputFormat& format : Table()) {
    for (std::string_view extension : format.extensions) {
      if (host::HasExtension(path, extension)) return &format;
    }
  }
  return nullptr;
}

std::string FormatNames(bool companions) {
  std::vector<std::string> names;
  for (const OutputFormat& format : Table()) {
    names.emplace_back(format.name);
    // substr(1) drops the dot, so ".mtl" is listed as "mtl". The empty check must come first,
    // since substr(1) of an empty view throws.
    if (companions && !format.companion.empty()) names.emplace_back(format.companion.substr(1));
  }
  return InWords(names);
}

// Lists only what FormatOfFile recognises; companion extensions such as ".mtl" are left out.
std::string FormatExtensions() {
  std::vector<std::string> extensions;
  for (const OutputFormat& format : Table()) {
    extensions.insert(extensions.end(), format.extensions.begin(), format.extensions.end());
  }
  return InWords(extensions);
}

}  // namespace app
