// The Python module `sylvek`: a thin layer over the core's session, presets and tree builds
// (docs/python.md).
#include <pybind11/pybind11.h>

#include <string>

#include "app/core/units.h"
#include "app/python/build.h"
#include "app/python/description.h"
#include "app/python/module_session.h"

namespace py = pybind11;

// Defines what Python sees on import: the exceptions, the Cancel and Tree classes, and the
// functions. The host session is opened before any of them is registered, because the functions
// reach it through ModuleSession(); when it cannot be opened, the import fails with ImportError
// and the reason.
PYBIND11_MODULE(sylvek, m) {
  using namespace app;
  m.doc() = "Sylvek, the procedural tree generator: parameters, presets and builds as numpy arrays";
  if (std::string error; !OpenModuleSession(&error)) throw py::import_error("sylvek: " + error);
  // Both types derive from std::runtime_error, so without these two lines Python would get a plain
  // RuntimeError and could not tell a refusal from a cancelled build.
  py::register_exception<RefusedError>(m, "RefusedError");
  py::register_exception<Cancelled>(m, "Cancelled");
  m.attr("unit") = std::string(LengthUnitName(HOST_UNIT));

  // A build reads the flag inside this object through a pointer while it runs without the GIL,
  // which lets another Python thread call cancel() meanwhile. No method clears it: once set, it
  // stays set.
  py::class_<CancelFlag>(m, "Cancel", "A flag that stops the builds it is given to.")
      .def(py::init<>())
      .def(
          "cancel", [](CancelFlag& c) { c.set = true; }, "Stops the build at its next check.")
      .def_property_readonly("cancelled", [](const CancelFlag& c) { return c.set.load(); });

  // No constructor is bound, so Python code gets a Tree from build() and cannot make one itself.
  py::class_<Tree>(m, "Tree", "A built tree as numpy arrays, in host units (cm).")
      .def_readonly("points", &Tree::points, "(N, 3) float32")
      .def_readonly("quads", &Tree::quads, "(M, 4) int32; a triangle repeats its third index")
      .def_readonly("uvw", &Tree::uvw,
                    "(M, 4, 3) float64, one UVW per polygon corner, as the host holds it")
      .def_readonly("leaf_slots", &Tree::leafSlots, "(K,) int32, the leaf source of each instance")
      .def_readonly("leaf_matrices", &Tree::leafMatrices,
                    "(K, 4, 4) float32, row-major for column vectors: p' = M @ [p, 1]")
      .def_readonly("skeleton", &Tree::skeleton,
                    "None, or a dict of arrays (build(skeleton=True))");

  m.def("parameters", &ParameterList, "One dict per parameter, in the description's order.");
  m.def("enabled", &EnabledOf, py::arg("preset"),
        "identifier -> whether the module enables the parameter for this preset.");
  m.def("presets", &ShippedPresets, "The shipped species presets by name.");
  m.def("default_preset", &DefaultPreset, "The preset of the default tree.");
  // Defaults are made once at import and shared by the calls; (None, None) leaves both slots to
  // the preset's entries.
  m.def("build", &BuildTree, py::arg("preset"),
        py::arg("leaves") = py::make_tuple(py::none(), py::none()), py::arg("skeleton") = false,
        py::arg("cancel") = py::none(),
        "Builds a tree; RefusedError with the module's reason, Cancelled when cancel.cancel() "
        "was called during the build.");
}
