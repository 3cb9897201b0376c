// Leaf instances as copies of their source's export form, in the file's space: what a merged
// leaf mesh (wind's, a forest's) is made of.
#pragma once

#include "app/core/tree_output.h"
#include "app/export/export_mesh.h"
#include "host/types.h"

namespace app {

// Leaves one thread takes at a time where many are copied, fitted or checked side by side.
constexpr size_t LEAF_PIECE = 256;

// `v` made unit length; `fallback` when it has none.
host::Vector Normalized(const host::Vector& v, const host::Vector& fallback);

// `m` in the file's space with its offset scaled: it maps the export form's positions.
host::Matrix FilePlace(const host::Matrix& m, double scale);

// Sizes every array of `mesh` for `vertices` vertices and `polygons` polygons.
void ResizeExportMesh(ExportMesh& mesh, size_t vertices, size_t polygons);

// Writes the copy of `source` placed by `m` (file space) into `merged` from vertex `first` and
// polygon `polygon`, which must have room; a mirroring `m` keeps the faces outward.
void AppendLeafCopy(const ExportMesh& source, const host::Matrix& m, size_t first, size_t polygon,
                    ExportMesh& merged);

// Every placeable leaf instance of `slot` as one mesh in the tree's space, copies in the
// output's order; `source` is the export form of the slot's leaf source.
ExportMesh MergedLeafMesh(const TreeOutput& tree, int slot, const ExportMesh& source, double scale);

}  // namespace app
