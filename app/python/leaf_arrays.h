// Leaf sources given to the Python module: meshes as numpy arrays, or the preset's built-in leaf.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "app/core/preset.h"
#include "app/core/tree_builder.h"

namespace app {

// The leaf slots of a build. Each item of `leaves` (None or a sequence of at most two) is None
// or (points (N, 3) float32, polygons (M, 4) int32[, uvw (M, 4, 3) float32]) in the host's
// space and polygon form; a given slot wins over the preset's entry, a None slot takes the
// preset's entry when it is the built-in leaf. ValueError, naming the slot, for a preset entry
// that is a file (the module reads none), a wrong shape, more than two slots, or slot 1
// without slot 0; the mesh's own rules (corners, finite points) are checked by the build.
std::vector<LeafChoice> LeafChoicesOf(const Preset& preset, const pybind11::object& leaves);

}  // namespace app
