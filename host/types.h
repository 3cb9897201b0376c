// Plain value types shared by the host and its modules: vectors, matrices, polygons, UVWs.
#pragma once

#include <cstdint>

namespace host {

// A point or direction in double precision.
struct Vector {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const Vector&, const Vector&) = default;
};

// An affine matrix: offset and three axes.
struct Matrix {
  Vector offset;
  Vector v1{1, 0, 0};
  Vector v2{0, 1, 0};
  Vector v3{0, 0, 1};
  friend bool operator==(const Matrix&, const Matrix&) = default;
};

// A quadrangle of four point indices; a triangle repeats c as d.
struct Polygon {
  int32_t a = 0, b = 0, c = 0, d = 0;
  friend bool operator==(const Polygon&, const Polygon&) = default;
};

// The UVW coordinates of one polygon, one vector per corner a, b, c, d.
struct UVWStruct {
  Vector a, b, c, d;
  friend bool operator==(const UVWStruct&, const UVWStruct&) = default;
};

}  // namespace host
