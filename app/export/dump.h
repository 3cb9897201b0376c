// The dump: a build's output hierarchy and the generator's container as exact JSON.
//
//   {"format": "sylvek-dump/1",
//    "output": null | {"type": "null", "children": [OBJECT...]},
//    "container": {"999": "...", "1000": 4, ..., "3000": [x, y, z], "3001": [x, y, z]}}
//
// OBJECT, in the order the build inserted it, is
//   {"type": "polygon", "name": "Sylvek", "points": [[x,y,z]...], "polygons": [[a,b,c,d]...],
//    "uvw": [[[u,v,w],[u,v,w],[u,v,w],[u,v,w]]...], "phong": null | {"angle": A}}  or
//   {"type": "instance", "name": "Instance1", "source": 0, "axes": [[...],[...],[...]],
//    "position": [x,y,z], "scale": [s,s,s]}
// "source" is the slot of the reference object (−1 for none); "axes" the matrix axes as set.
// Every double is written in shortest round-trip form, so it reads back to the same bits;
// NaN and infinities, which JSON has no number for, are the strings "nan", "inf", "-inf".
#pragma once

#include <ostream>

#include "app/core/tree_output.h"
#include "host/container.h"

namespace app {

// Writes the dump of `tree` (its output may be null) and `container`.
void WriteDump(const TreeOutput& tree, const host::ParameterContainer& container,
               std::ostream& out);

}  // namespace app
