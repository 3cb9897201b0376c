// glTF 2.0 export of a tree (.glb binary, or .gltf with its buffer embedded), and reading back
// the preset every exported file carries.
//
// The file holds one mesh for the tree and one for each leaf source in use, with explicit
// normals and UVs, in glTF's right-handed space: a file's (x, y, z) is the host's (x, y, -z).
// Leaves are nodes sharing their source's mesh, or with `gpuInstancing` one node per source
// batching all its leaves with EXT_mesh_gpu_instancing (then a required extension). An
// instance whose axes collapse (a zero scale) or are not finite shows nothing and is left out.
// Empty meshes are left out. Objects keep their local matrices under the output object, whose
// own placement is not written: the tree stands at the origin. Positions and translations are
// in ExportOptions::unit, named by the string asset.extras.sylvekUnit ("m"). The preset's JSON
// text is the string asset.extras.sylvekPreset.
//
// Each mesh has its part's material (gltf_materials.h): the bark's, or its leaf slot's, or the
// flat colour where none is given. Its UVs are written only when the material reads a texture,
// its tangents only under a normal map. A .glb embeds the images in its binary chunk; a .gltf
// has them beside it as files "<stem>_<texture name>.png" (texture_files.h), in the same set.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/tree_output.h"
#include "app/export/options.h"
#include "host/files.h"

namespace app {

// Writes `tree` for `path` into `files`, binary when the extension is .glb (in any case), to
// be renamed into place when the set commits. False with the reason (without the path) in
// `error`: "interrupted" once the set is cancelled.
bool WriteGltf(const TreeOutput& tree, const std::filesystem::path& path,
               const ExportOptions& options, host::AtomicFiles& files, std::string* error);
// The same as a set of its own: on failure `path` is left as it was.
bool WriteGltf(const TreeOutput& tree, const std::filesystem::path& path,
               const ExportOptions& options, std::string* error);

// A stand of trees in one file: each distinct tree's meshes written once and every placement
// an instance of them.
struct StandTree {
  const TreeOutput* tree = nullptr;
  std::string name;                      // its meshes and nodes are named after it
  std::vector<ExportLevel> lowerLevels;  // LOD1 … with their screen coverage; empty: none
};

// Where a stand shows one of its trees: standing at (x, 0, z) in the file's space and unit,
// turned by `yaw` radians about y and scaled evenly by `scale`; its root node is `name`.
struct StandPlacement {
  size_t tree = 0;  // GltfStandWriter::AddTree gave it
  double x = 0, z = 0, yaw = 0, scale = 1;
  std::string name;
};

// Writes a stand of trees for `path` as WriteGltf writes one tree. The trees are added one by
// one and what the file needs of each is taken at once, so a tree may be freed once added.
// Placements are nodes of their own (a root per placement over a node per mesh, a root per
// level with MSFT_lod), or with `options.gpuInstancing` one EXT_mesh_gpu_instancing node per
// mesh of each distinct tree. Leaves are the leaf source's mesh once per tree with the tree's
// leaves as EXT_mesh_gpu_instancing attributes every placement's leaf node shares (then a
// required extension); with `mergeLeaves` or `gpuInstancing` (batches do not nest) they are
// merged into one mesh per slot instead, many times the bytes. Only the options'
// gpuInstancing, threads, unit, textures and embedImages apply.
class GltfStandWriter {
 public:
  GltfStandWriter(const std::filesystem::path& path, const ExportOptions& options,
                  bool mergeLeaves);
  ~GltfStandWriter();
  GltfStandWriter(const GltfStandWriter&) = delete;
  GltfStandWriter& operator=(const GltfStandWriter&) = delete;

  // Adds a tree, LOD0 showing above `treeCoverage` of the screen when it has lower levels;
  // its index for StandPlacement::tree.
  size_t AddTree(const StandTree& tree, double treeCoverage = 0.5);
  // Adds the file of the trees and `placements` to `files`; false with the reason (without the
  // path). Call once.
  bool Write(const std::vector<StandPlacement>& placements, host::AtomicFiles& files,
             std::string* error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads the preset JSON text embedded in a .glb or .gltf file, told apart by its first bytes.
// False with the reason (without the path) when the file cannot be read, is not glTF, or
// carries no preset.
bool ReadGltfPreset(const std::filesystem::path& path, std::string* presetJson, std::string* error);

}  // namespace app
