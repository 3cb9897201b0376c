// Polygon objects: a point array and a polygon array of fixed size.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "host/ids.h"
#include "host/object.h"

namespace host {

// A zero-filled array of trivially copyable values that never grows.
template <typename T>
class FixedArray {
 public:
  FixedArray() = default;
  // Empty when the memory cannot be had.
  static FixedArray Zeroed(int32_t count) {
    FixedArray array;
    if (count <= 0) return array;
    void* memory = std::calloc(static_cast<size_t>(count), sizeof(T));
    if (!memory) return array;
    array.data_.reset(static_cast<T*>(memory));
    array.count_ = count;
    return array;
  }
  T* data() const { return data_.get(); }
  int32_t size() const { return count_; }
  T& operator[](int32_t i) const { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
  int32_t count_ = 0;
};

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
