// A built tree as Python holds it.
#include "app/python/tree_numpy.h"

#include <pybind11/numpy.h>

#include <utility>
#include <vector>

namespace py = pybind11;

namespace app {
namespace {

// A numpy array of `shape` that owns `values` (whose size fits it) without a copy.
template <class T>
py::array_t<T> Array(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
  // The vector moves to the heap so that its buffer outlives this call. The move hands over the
  // storage itself, so no element is copied.
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  // Given a base object, numpy refers to the buffer and does not copy it. The array keeps the
  // capsule alive, and the vector is deleted when the last reference to the capsule goes.
  return py::array_t<T>(std::move(shape), owned->data(), owner);
}

// How many rows of `per` values `values` holds.
py::ssize_t Rows(size_t values, size_t per) {
  return static_cast<py::ssize_t>(values / per);
}

py::dict SkeletonDict(SkeletonArrays&& s) {
  py::dict d;
  // Counted before the first move, which empties tubeParent. This one count shapes every tube
  // array, so the tube vectors must be equally long: Array does not check.
  const py::ssize_t tubes = Rows(s.tubeParent.size(), 1);
  d["tube_parent"] = Array(std::move(s.tubeParent), {tubes});
  d["tube_depth"] = Array(std::move(s.tubeDepth), {tubes});
  d["tube_kind"] = Array(std::move(s.tubeKind), {tubes});
  d["tube_sides"] = Array(std::move(s.tubeSides), {tubes});
  d["tube_first_segment"] = Array(std::move(s.tubeFirstSegment), {tubes});
  d["tube_segment_count"] = Array(std::move(s.tubeSegmentCount), {tubes});
  d["tube_first_point"] = Array(std::move(s.tubeFirstPoint), {tubes});
  d["tube_first_polygon"] = Array(std::move(s.tubeFirstPolygon), {tubes});
  d["tube_first_ring"] = Array(std::move(s.tubeFirstRing), {tubes});
  d["tube_ring_count"] = Array(std::move(s.tubeRingCount), {tubes});
  const py::ssize_t rings = Rows(s.ringRadius.size(), 1);
  d["ring_centre"] = Array(std::move(s.ringCentre), {rings, 3});
  d["ring_radius"] = Array(std::move(s.ringRadius), {rings});
  d["ring_boundary"] = Array(std::move(s.ringBoundary), {rings});
  const py::ssize_t leaves = Rows(s.leafTube.size(), 1);
  d["leaf_tube"] = Array(std::move(s.leafTube), {leaves});
  d["leaf_segment"] = Array(std::move(s.leafSegment), {leaves});
  return d;
}

}  // namespace

Tree TreeOf(TreeArrays&& a) {
  Tree t;
  // Counts polygons for both quads and uvw: 8 indices mean 2 polygons, hence shapes (2, 4) and (2,
  // 4, 3), the latter needing 24 UVW values.
  const py::ssize_t polygons = Rows(a.quads.size(), 4);
  const py::ssize_t instances = Rows(a.leafSlots.size(), 1);
  // std::move is only a cast and Array takes a reference, so the size is read before Array's body
  // empties the vector, whichever argument is evaluated first.
  t.points = Array(std::move(a.points), {Rows(a.points.size(), 3), 3});
  t.quads = Array(std::move(a.quads), {polygons, 4});
  t.uvw = Array(std::move(a.uvw), {polygons, 4, 3});
  t.leafSlots = Array(std::move(a.leafSlots), {instances});
  t.leafMatrices = Array(std::move(a.leafMatrices), {instances, 4, 4});
  // Widened to py::object so that the conditional can yield either the dict or None.
  t.skeleton = a.hasSkeleton ? py::object(SkeletonDict(std::move(a.skeleton))) : py::none();
  return t;
}

}  // namespace app
