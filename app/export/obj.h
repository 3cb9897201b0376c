// Wavefront OBJ export of a tree with its MTL beside it, and reading back the preset an OBJ
// file carries.
//
// Right-handed with y up like glTF: a file's (x, y, z) is the host's (x, y, -z), and UVs have
// their origin bottom-left (v is 1 minus the host's v). The tree is group "Sylvek" with the
// bark's material ("bark" when none is given); every leaf is a transformed copy of its source,
// object "<instance>.<n>" in a group named after its instance, with its slot's material ("leaf"
// when none is given); placement as in gltf.h. Faces keep their quadrangles. Points are in
// ExportOptions::unit, named by the header comment "# unit: m". The preset's JSON text heads
// the file, each of its lines as a comment "# preset: <line>". The materials used are in the
// .mtl (mtl.h), their images beside as for a .gltf (texture_files.h).
#pragma once

#include <filesystem>
#include <string>

#include "app/core/tree_output.h"
#include "app/export/options.h"
#include "host/files.h"

namespace app {

// The extension of the materials file written beside an OBJ file.
constexpr const char* MTL_EXTENSION = ".mtl";

// Writes `tree` for `path` and its materials for `path` with the extension MTL_EXTENSION
// into `files`, the two renamed into place together when the set commits. False with the
// reason (without the path; a failure of the materials is led by their file's name) in
// `error`: "interrupted" once the set is cancelled. The options' thread count and textures
// apply; the images go into `files` too, a failure of one led by its file's name.
bool WriteObj(const TreeOutput& tree, const std::filesystem::path& path,
              const ExportOptions& options, host::AtomicFiles& files, std::string* error);
// The same as a set of its own: on failure both files are left as they were.
bool WriteObj(const TreeOutput& tree, const std::filesystem::path& path,
              const ExportOptions& options, std::string* error);
// The same on all cores.
bool WriteObj(const TreeOutput& tree, const std::filesystem::path& path, std::string* error);

// Reads the preset JSON text from the header comments of an OBJ file written by WriteObj.
// False with the reason (without the path) when the file cannot be read or carries none.
bool ReadObjPreset(const std::filesystem::path& path, std::string* presetJson, std::string* error);

}  // namespace app
