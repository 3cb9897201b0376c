// How the exporters write a tree.
#pragma once

#include <vector>

#include "app/core/units.h"

namespace app {

struct TreeOutput;

// glTF: a level of detail below the tree, and the share of the screen above which it shows.
struct ExportLevel {
  const TreeOutput* tree = nullptr;
  double screenCoverage = 0;
};

// What an export is for: a file for users, or the editor's view of the tree.
enum class ViewExport { Full, Swaying, Still };

struct ExportOptions {
  // glTF: batch each leaf source's leaves into one node with EXT_mesh_gpu_instancing.
  bool gpuInstancing = false;
  // The threads the export runs on, 0 for one per core. The bytes written never depend on it.
  unsigned threads = 0;
  // The unit lengths are written in; the host's centimetres are converted.
  LengthUnit unit = DEFAULT_FILE_UNIT;
  // Materials with their textures (embedded in .glb, files beside .gltf and .obj); false:
  // flat colours only.
  bool textures = true;
  // glTF: the tangents of each normal-mapped mesh. Without them a reader makes its own from the
  // positions, normals and UVs (MikkTSpace, as glTF asks), and the textured file is a sixth
  // smaller; for engines that take tangents only from the file.
  bool tangents = false;
  // glTF: UVs on every mesh, even where the material reads no texture (flat colours), for
  // textures a user adds later. OBJ always has them.
  bool uvsWithoutTextures = false;
  // .gltf: its images inside its buffer, as a .glb has them, rather than files beside it: for
  // a download that must be one file.
  bool embedImages = false;
  // glTF: a skin with a joint per branch tube down to this depth (gltf_skin.h); -1: none.
  int skinDepth = -1;
  // glTF: capsules along the tubes thicker than `colliderRadius` (host units; 0: a quarter of
  // the trunk's base radius) and their collision mesh (colliders.h).
  bool colliders = false;
  double colliderRadius = 0;
  // glTF: per-vertex wind data from the tree's skeleton, leaves merged per slot (docs/wind.md).
  bool wind = false;
  // glTF for the editor's view, which reads no normal map and colours nothing by vertex: no
  // tangents and no wind colours; for a `Still` view (its wind does not blow) the wind data is
  // only the branches' levels it sorts by. Files for users are `Full`.
  ViewExport view = ViewExport::Full;
  // glTF: the levels of detail below the tree, LOD1 first; empty: the tree alone. The tree
  // itself shows above `treeCoverage` of the screen.
  std::vector<ExportLevel> lowerLevels{};
  double treeCoverage = 0.5;
};

}  // namespace app
