// A built tree as Python holds it: numpy arrays that own the build's arrays without a copy.
#pragma once

#include <pybind11/pybind11.h>

#include "app/python/tree_arrays.h"

namespace app {

// sylvek.Tree: points (N, 3) float32, quads (M, 4) int32, uvw (M, 4, 3) float64, leaf_slots
// (K,) int32, leaf_matrices (K, 4, 4) float32, skeleton None or a dict of arrays named after
// SkeletonArrays' fields (tube_parent, ..., ring_centre (R, 3), ..., leaf_tube, leaf_segment).
struct Tree {
  pybind11::object points, quads, uvw, leafSlots, leafMatrices, skeleton;
};

// Takes the arrays over; call with the GIL held.
Tree TreeOf(TreeArrays&& arrays);

}  // namespace app
