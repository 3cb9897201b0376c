// Presets as Python dicts.
#include "app/python/preset_dict.h"

#include <cmath>

#include "app/python/module_session.h"

namespace py = pybind11;

namespace app {
namespace {

// Turns a Python dict into a checked Preset by way of JSON text, and JSON text back into Python
// objects. PresetOf rewrites the parameters in a copy, dumps that copy with Python's json module
// and hands the text to ParsePreset along with the module session's catalogue, so
// OpenModuleSession must have succeeded first.
py::object JsonModule() {
  return py::module_::import("json");
}

// A parameter value as a preset writes it: a float JSON has no number for becomes its text.
py::object PresetValue(const py::handle& value) {
  if (py::isinstance<py::float_>(value)) {
    const double d = value.cast<double>();
    if (std::isnan(d)) return py::str("nan");
    if (std::isinf(d)) return py::str(d > 0 ? "inf" : "-inf");
  }
  return py::reinterpret_borrow<py::object>(value);
}

}  // namespace

Preset PresetOf(const py::dict& given) {
  // The copy is shallow: the nested parameters dict is still the caller's, so it is replaced by a
  // new one below and not edited in place.
  py::dict preset = given.attr("copy")();
  if (preset.contains("parameters") && py::isinstance<py::dict>(preset["parameters"])) {
    py::dict parameters;
    for (const auto& [name, value] : py::dict(preset["parameters"])) {
      parameters[name] = PresetValue(value);
    }
    preset["parameters"] = parameters;
  }
  std::string text;
  try {
    // With allow_nan false, a NaN or infinity that PresetValue did not reach raises ValueError
    // here; json would otherwise write a bare NaN, which is not JSON.
    text = py::str(JsonModule().attr("dumps")(preset, py::arg("allow_nan") = false));
  } catch (const py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    throw py::value_error(std::string("preset: not JSON: ") + e.what());
  }
  Preset result;
  std::string error;
  const PresetRules rules{&ModuleSession().catalogue(), false};
  if (!ParsePreset(text, "preset", rules, &result, &error)) throw py::value_error(error);
  return result;
}

py::object PythonOf(const std::string& json) {
  return JsonModule().attr("loads")(json);
}

}  // namespace app
