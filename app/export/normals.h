// Corner normals of polygon objects as their phong tag asks: the shading both exporters write.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/export/buffer.h"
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

// What the corner normals of one mesh are computed from, made once by PrepareNormals and then
// read by any number of threads.
struct NormalSource {
  // A polygon's unit normal and twice its area (only ratios matter), zero without area. Plain
  // values, so that a mesh's worth is not zeroed on one thread before it is computed.
  struct Face {
    double x, y, z, weight;
    host::Vector Unit() const { return {x, y, z}; }
  };
  const host::PolygonObject* mesh = nullptr;
  std::optional<double> angle;
  double cosLimit = 1;
  Buffer<Face> faces;
  // With an angle, the polygons at each point in increasing order: those at point p are
  // polygons[first[p]] up to polygons[first[p + 1]].
  Buffer<size_t> first;
  Buffer<int32_t> polygons;
  // With an angle, per point: the normal every corner there takes when its polygons all meet
  // one another within the angle, so that each corner's sum is the point's whole row.
  struct Shared {
    Normal3f normal;
    bool whole = false;
  };
  Buffer<Shared> shared;
};

// The source of CornerNormals(mesh, angle), computed on up to `threads` threads. `mesh` must
// outlive it and keep its points and polygons meanwhile.
NormalSource PrepareNormals(const host::PolygonObject& mesh, std::optional<double> angle,
                            unsigned threads);

// The four corner normals of polygon `i` of the source's mesh, as CornerNormals has them.
void PolygonNormals(const NormalSource& source, int32_t i, Normal3f out[4]);

// Four unit normals per polygon of `mesh`, for its corners a, b, c, d (a triangle's d repeats
// c's), in the host's space, on the side its winding makes the front: cross(b - a, c - a).
// Without `angle` every corner takes its polygon's normal. With it, a corner takes the
// area-weighted mean of the normals of the polygons at its point that meet its own polygon
// at less than `angle`, so edges flatter than the angle are smooth and sharper ones split.
// A polygon without area shades like the mean of its point's polygons (+y when that is none
// either). Computed in double, rounded to float at the end. Point indices must be in range.
// The result is the same whatever the thread count.
std::vector<Normal3f> CornerNormals(const host::PolygonObject& mesh, std::optional<double> angle,
                                    unsigned threads = 1);

}  // namespace app
