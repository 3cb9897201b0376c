// Polygon objects: a point array and a polygon array of fixed size.
#pragma once

#include <cstdint>

#include "host/fixed_array.h"
#include "host/ids.h"
#include "host/object.h"

namespace host {

class PolygonObject : public BaseObject {
 public:
  PolygonObject(FixedArray<Vector> points, FixedArray<Polygon> polygons)
      : BaseObject(OBJECT_POLYGON), points_(std::move(points)), polygons_(std::move(polygons)) {}

  int32_t PointCount() const { return points_.size(); }
  int32_t PolygonCount() const { return polygons_.size(); }
  Vector* Points() const { return points_.data(); }
  Polygon* Polygons() const { return polygons_.data(); }

 private:
  FixedArray<Vector> points_;
  FixedArray<Polygon> polygons_;
};

}  // namespace host
