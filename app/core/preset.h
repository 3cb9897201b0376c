// Presets: the parameters and leaf sources a build starts from, read from JSON, from --set and
// --unset, and written back into every exported file.
//
// A preset is {"parameters": {"BRANCH_LEVELS": 5, "BRANCH_TILT": 0.7, "ROOT_ENABLE": true,
// "LEAF_SCALE_GRADIENT": null, ...}, "leaves": ["builtin", "leaf.obj"]}: a number for int32
// (an integer) and float parameters (a float also takes "42deg", "nan", "inf", "-inf"), a
// boolean for bool ones, null to remove the id so the build reads its default.
// A "materials" section says how the tree looks (app/core/materials_section.h).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/catalogue.h"
#include "app/core/units.h"
#include "app/materials/looks.h"
#include "host/container.h"

namespace app {

struct ParameterEdit {
  int32_t id = 0;
  std::string identifier;
  std::optional<host::Value> value;  // none: remove the id from the container
};

// What a preset says beyond the parameters: how its tree's files look.
struct OutputSettings {
  // The unit files are written in and OBJ leaf files read in; none: DEFAULT_FILE_UNIT.
  std::optional<LengthUnit> unit;
  MaterialLooks materials;
};

struct Preset {
  std::vector<ParameterEdit> edits;  // in the order they apply
  std::vector<std::string> leaves;   // at most two: "builtin" or a mesh file path
  OutputSettings output;
};

// Checks against the description: type always, range unless `unchecked`.
struct PresetRules {
  const Catalogue* catalogue = nullptr;
  bool unchecked = false;
};

// Reads a preset's JSON text; `origin` names it in errors ("tree.json:3:14: ..."). The text is
// read by host::ParseJsonInput: no key twice in one object, at most host::JSON_MAX_DEPTH levels.
bool ParsePreset(std::string_view text, const std::string& origin, const PresetRules& rules,
                 Preset* preset, std::string* error);
// Reads a preset already parsed (by host::ParseJsonInput, as a part of a larger text); errors
// start with `origin` and quote at most a short prefix of a value (host::QuoteJson).
bool PresetFromJson(const nlohmann::json& document, const std::string& origin,
                    const PresetRules& rules, Preset* preset, std::string* error);

// Reads one "NAME=VALUE" of --set.
bool ParseSetting(std::string_view setting, const PresetRules& rules, ParameterEdit* edit,
                  std::string* error);
// Reads one NAME of --unset.
bool ParseUnset(std::string_view name, const PresetRules& rules, ParameterEdit* edit,
                std::string* error);

// Writes the edits into the container in order.
void ApplyEdits(const std::vector<ParameterEdit>& edits, host::ParameterContainer& container);

// The preset that rebuilds a generator whose container holds `container` before its build:
// every writable parameter of the description, null for those the container lacks.
std::string PresetJson(const host::ParameterContainer& container, const Catalogue& catalogue,
                       const std::vector<std::string>& leaves, const OutputSettings& output = {});

}  // namespace app
