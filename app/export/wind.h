// Per-vertex wind data for game engines' wind shaders, worked out from the tree's skeleton:
// each vertex's branch level, how far along its branch it lies, a phase per branch and the
// pivot its branch bends around; for leaves also the leaf's own pivot and a flutter weight.
// The layout and the colour packing are described in docs/wind.md.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/tree_output.h"
#include "app/export/buffer.h"
#include "app/export/export_mesh.h"

namespace app {

// The level a root's vertices get: roots stay still in the wind.
constexpr float ROOT_LEVEL = -1.0f;
// The glTF attributes the values are written as; custom ones begin with an underscore.
constexpr const char* WIND_LEVEL_ALONG_PHASE = "_WIND_LEVEL_ALONG_PHASE";
constexpr const char* WIND_PIVOT = "_WIND_PIVOT";
constexpr const char* WIND_DIRECTION = "_WIND_DIRECTION";
constexpr const char* WIND_LEAF = "_WIND_LEAF";
// The merged leaf mesh's extras key for the vertices of each leaf's copy: copy i is the
// vertices i·n to i·n + n − 1.
constexpr const char* WIND_LEAF_VERTICES_KEY = "sylvekLeafVertices";
// Levels at and above this one get the full red channel of the colour packing.
constexpr float COLOR_LEVELS = 4.0f;

// The wind values of one exported mesh, parallel to its vertices. Lengths are in the file's
// unit and space (mirrored z), in single precision.
struct WindVertices {
  Buffer<float> levelAlongPhase;  // 3 per vertex: level, along (0 at the base, 1 at the tip), phase
  Buffer<float> pivot;            // 3 per vertex: the centre of its branch's first ring
  Buffer<float> direction;  // 3 per vertex: unit, from the first ring's centre to the second's
  Buffer<float> leaf;       // 4 per vertex for leaves (pivot xyz, flutter); empty otherwise
  Buffer<uint8_t> colors;   // 4 per vertex: the RGBA packing for colour-only readers
};

// The wind values of the tree mesh's vertices from the skeleton it was grown with; the pivots
// are in the mesh's own space, like its positions. `scale` is the file units per host unit.
// False, with a reason, when a vertex's point belongs to no tube (a skeleton of another mesh).
// Made on `threads` threads (0: one per core); the values never depend on them.
bool TreeWind(const ExportMesh& mesh, const sylvek::Skeleton& skeleton, double scale,
              WindVertices* wind, std::string* error, unsigned threads = 1);

// All placeable leaf instances of `slot` merged into one mesh in the tree's space (every
// instance's copy of `source`, the export form of the slot's leaf source, transformed like its
// node would be; mirrored instances keep their faces outward) with the wind values of each
// copy's vertices: the branch data of the tube the leaf grew on, at the leaf's segment end.
// False, with a reason, when the skeleton lacks an entry for an instance. Made on `threads`
// threads as TreeWind is.
bool MergedLeaves(const TreeOutput& tree, int slot, const ExportMesh& source, double scale,
                  ExportMesh* merged, WindVertices* wind, std::string* error, unsigned threads = 1);

// The phase of tube `tube`: a hash of its index, in [0, 1), the same on every run.
float TubePhase(int32_t tube);

}  // namespace app
