// What an export takes in memory beside the tree it writes, known before it starts.
#pragma once

#include <string>

#include "app/core/tree_output.h"

namespace app {

// Bytes the glTF or OBJ export of `tree` takes at its peak in fresh tables (vertex arrays,
// normals, tangents, triangles, leaf text), from the tree's points, polygons and leaf
// instances; measured on the benchmark trees, rounded up.
double ExportBytes(const TreeOutput& tree);

// Bytes this process has in memory now (its resident set); 0 when the system does not say.
double ProcessBytes();

// Why exporting `tree` would take the process past `limit` bytes, having `used` already;
// empty when it fits. "exporting it would take about 2.3 GB beside the 1.7 GB in use; the
// limit is 4.0 GB".
std::string ExportMemoryProblem(const TreeOutput& tree, double used, double limit);

}  // namespace app
