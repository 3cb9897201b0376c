// What the Python module tells about the generator before a build: its parameters, the enabling
// query, the shipped presets and the default tree's preset.
#pragma once

#include <pybind11/pybind11.h>

namespace app {

// One dict per parameter of the description, in its order: id, identifier, type, unit, min,
// max, step, group, group_label, label, read_only and initial (a new generator's value).
pybind11::list ParameterList();
// identifier -> whether the module enables it for `preset`, as right after a build of it.
pybind11::dict EnabledOf(const pybind11::dict& preset);
// The presets of <prefix>/share/sylvek/presets by name; a file that cannot be read is left out
// with a warning, as the editor leaves it out.
pybind11::dict ShippedPresets();
// The preset that rebuilds the default tree: every writable parameter's initial value and the
// built-in leaf.
pybind11::object DefaultPreset();

}  // namespace app
