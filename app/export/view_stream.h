// The editor's view stream: a .glb made for showing a tree in the page, not for keeping it.
//
// It is the .glb the glTF writer makes, made smaller for the transfer: positions as 16-bit
// integers (KHR_mesh_quantization) under a node that scales them back, normals and directions
// as 8-bit, tangents left out (the view reads no normal map), and every vertex, index and instance
// buffer packed by meshoptimizer's codec (EXT_meshopt_compression, required). A mesh placed by
// instancing nodes keeps float positions: the scale that undoes the quantization would have to come
// before each instance's own. Wind positions (_WIND_PIVOT and the leaf's pivot in _WIND_LEAF) move
// with the positions into the quantized space, so the wind bends the same; without `wind` the
// stream carries no wind attributes at all (the view asks for them once its wind blows). The
// branches' triangles go from the trunk's level up, their counts per level in the mesh's extras
// (`sylvekLevelTriangles`: [level, triangles] pairs), so the first few levels are one index range.
// Downloads never use it. The writer's view export (ExportOptions::view) leaves out what the
// stream drops, so it gives the same stream from a smaller .glb.
#pragma once

#include <string>
#include <string_view>

namespace app {

// What the view asks of its stream.
struct ViewStreamOptions {
  // The wind attributes (_WIND_*), which only a swaying view reads.
  bool wind = false;
  // The threads the rewrite runs on, 0 for one per core. The bytes never depend on it.
  unsigned threads = 0;
};

// Rewrites the .glb `glb` (as WriteGltf writes it) as the view stream into `stream`. False
// with the reason in `error` when `glb` is not a .glb this writer can read.
bool ViewStreamOf(std::string_view glb, const ViewStreamOptions& options, std::string* stream,
                  std::string* error);

}  // namespace app
