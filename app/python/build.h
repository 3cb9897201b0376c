// sylvek.build: a preset and leaf arrays grown into a Tree on the calling thread, without the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <stdexcept>

#include "app/python/tree_numpy.h"

namespace app {

// The module declines the settings; what() is its reason (sylvek.RefusedError).
struct RefusedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The build's cancel flag was set before it ended (sylvek.Cancelled).
struct Cancelled : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// sylvek.Cancel: the flag a build checks; cancel() sets it from any thread.
struct CancelFlag {
  std::atomic<bool> set{false};
};

// Builds `preset` (PresetOf) with `leaves` (LeafChoicesOf), the skeleton too when asked; `cancel`
// is None or a CancelFlag. Throws RefusedError, Cancelled, ValueError for the input's faults
// and RuntimeError for the host's.
Tree BuildTree(const pybind11::dict& preset, const pybind11::object& leaves, bool skeleton,
               const pybind11::object& cancel);

}  // namespace app
