// sylvek.build.
#include "app/python/build.h"

#include <string>
#include <vector>

#include "app/core/tree_builder.h"
#include "app/python/leaf_arrays.h"
#include "app/python/module_session.h"
#include "app/python/preset_dict.h"
#include "app/python/tree_arrays.h"

namespace py = pybind11;

namespace app {
namespace {

// Runs one tree build for Python. The arguments become plain C++ values while the GIL is held, the
// build runs without it, and the finished arrays become a Tree once it is held again. A failing
// build step fills a BuildError, and its kind picks the C++ exception that the binding layer turns
// into a Python one.
[[noreturn]] void Throw(const BuildError& failure) {
  switch (failure.kind) {
    case BuildFailure::Refused:
      throw RefusedError(failure.reason);
    case BuildFailure::Cancelled:
      throw Cancelled(failure.reason);
    case BuildFailure::Input:
      throw std::invalid_argument(failure.input + ": " + failure.reason);  // ValueError
    case BuildFailure::None:
    case BuildFailure::Internal:
      break;
  }
  throw std::runtime_error(failure.input + ": " + failure.reason);
}

// Runs on a thread that holds no GIL: nothing of Python here.
TreeArrays BuildArrays(const Preset& preset, const std::vector<LeafChoice>& leaves, bool skeleton,
                       const std::atomic<bool>* cancel) {
  TreeBuild build;
  BuildError failure;
  if (!build.Prepare(ModuleSession(), preset.edits, leaves, &failure, preset.output)) {
    Throw(failure);
  }
  // The same flag goes to ArraysOf below, so what is recorded and what is read out agree.
  build.RecordSkeleton(skeleton);
  host::HierarchyHelp help;
  help.threads = BuildThreads();
  help.cancel = cancel;
  if (!build.Evaluate(help, &failure)) Throw(failure);
  return ArraysOf(build.tree(), skeleton);
}

}  // namespace

Tree BuildTree(const py::dict& preset, const py::object& leaves, bool skeleton,
               const py::object& cancel) {
  const Preset read = PresetOf(preset);
  const std::vector<LeafChoice> choices = LeafChoicesOf(read, leaves);
  // A TypeError for anything but a sylvek.Cancel; the caller's reference keeps it alive.
  const std::atomic<bool>* flag = cancel.is_none() ? nullptr : &cancel.cast<CancelFlag&>().set;
  // Declared outside the block so the result outlives it. The block's end takes the GIL back, also
  // when BuildArrays throws, and TreeOf needs it to make Python objects.
  TreeArrays arrays;
  {
    py::gil_scoped_release free;
    arrays = BuildArrays(read, choices, skeleton, flag);
  }
  return TreeOf(std::move(arrays));
}

}  // namespace app
