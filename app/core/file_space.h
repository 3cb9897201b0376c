// The space of the files we read and write: glTF and OBJ are right-handed with y up, the
// host's space left-handed with y up.
#pragma once

#include "host/types.h"

namespace app {

// A file's (x, y, z) is the host's (x, y, -z), and this same mirror converts back. A mirror
// turns fronts into backs, so each polygon's winding is reversed with it.
inline host::Vector MirrorZ(const host::Vector& v) {
  return {v.x, v.y, -v.z};
}

// The host matrix in the mirrored space, F * M * F with F = diag(1, 1, -1).
host::Matrix MirrorZ(const host::Matrix& m);

// Maps a point through a host matrix: offset + x * v1 + y * v2 + z * v3.
host::Vector Transform(const host::Matrix& m, const host::Vector& p);

// Whether an object of this matrix shows at all: finite, and no axis collapsed (a zero scale)
// or folded onto the others. The exporters leave the others out.
bool Placeable(const host::Matrix& m);

}  // namespace app
