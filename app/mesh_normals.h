// Corner normals of polygon objects as their phong tag asks: the shading both exporters write.
#pragma once

#include <optional>
#include <vector>

#include "host/object.h"
#include "host/polygon.h"

namespace app {

// A unit normal in single precision.
struct Normal3f {
  float x = 0, y = 0, z = 0;
};

// The smoothing angle in radians of the object's phong tag (pi when the tag sets no angle
// limit), or nullopt when it has no phong tag: flat shading.
std::optional<double> SmoothingAngle(const host::BaseObject& object);

// Four unit normals per polygon of `mesh`, for its corners a, b, c, d (a triangle's d repeats
// c's), in the host's space, on the side its winding makes the front: cross(b - a, c - a).
// Without `angle` every corner takes its polygon's normal. With it, a corner takes the
// area-weighted mean of the normals of the polygons at its point that meet its own polygon
// at less than `angle`, so edges flatter than the angle are smooth and sharper ones split.
// A polygon without area shades like the mean of its point's polygons (+y when that is none
// either). Computed in double, rounded to float at the end. Point indices must be in range.
std::vector<Normal3f> CornerNormals(const host::PolygonObject& mesh, std::optional<double> angle);

}  // namespace app
