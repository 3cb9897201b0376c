// Presets as Python dicts: read as the command reads a preset file, and JSON text given back.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "app/core/preset.h"

namespace app {

// `preset` checked against the module's description (type and range); ValueError with the
// command's reason ("preset: BRANCH_SIDES is 80; ...") when it breaks a rule. Parameter values
// may be Python's NaN and infinities, which a preset spells "nan", "inf", "-inf". The dict is
// not changed.
Preset PresetOf(const pybind11::dict& preset);

// JSON text as Python objects (dicts, lists, numbers, strings).
pybind11::object PythonOf(const std::string& json);

}  // namespace app
