// Presets.
#include "app/core/preset.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>

#include "app/core/materials_section.h"
#include "host/json_input.h"

namespace app {
namespace {

using host::QuoteJson;
using host::QuoteText;
using nlohmann::json;

// Past this length a name is no misspelt identifier, and comparing it with each would be slow.
constexpr size_t SUGGESTED_NAME_LENGTH = 64;

// A name as the user gave it when it reads as an identifier, else quoted.
std::string ShownName(std::string_view name) {
  // The length limit and the character test together let only short names of letters, digits and
  // underscores appear unquoted; an empty name is quoted so that it still shows.
  const bool plain = !name.empty() && name.size() <= host::JSON_QUOTE_LENGTH &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       // isalnum is undefined for a negative char, which a byte of a UTF-8 name
                       // may be, hence the cast.
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                     });
  return plain ? std::string(name) : QuoteText(name);
}

std::string UnknownIdentifier(std::string_view name, const Catalogue& catalogue) {
  std::string text = "unknown parameter " + ShownName(name);
  if (name.size() > SUGGESTED_NAME_LENGTH) return text;
  const std::string closest = catalogue.ClosestIdentifier(name);
  if (!closest.empty()) text += " (did you mean " + closest + "?)";
  return text;
}

// The one lookup behind presets, settings and unsets. Null means the reason is in `error`, whether
// the name is unknown or the parameter is read-only.
const host::ParameterDescription* WritableParameter(std::string_view name, const PresetRules& rules,
                                                    std::string* error) {
  const host::ParameterDescription* p = rules.catalogue->FindByIdentifier(name);
  if (!p) {
    *error = UnknownIdentifier(name, *rules.catalogue);
  } else if (p->readOnly) {
    *error = p->identifier + " is written by the build, not set";
    // Dropping the pointer lets callers test for null alone and not look at readOnly again.
    p = nullptr;
  }
  return p;
}

// An empty text from RangeProblem means the value is in range, so success here also clears
// `error`. With rules.unchecked neither the value nor `error` is touched.
bool InRange(const host::ParameterDescription& p, double value, const PresetRules& rules,
             std::string* error) {
  if (rules.unchecked) return true;
  *error = RangeProblem(p, value);
  return error->empty();
}

// A float written as text: "42deg" for an angle, "nan", "inf", "-inf" or a plain number.
bool ParseFloatText(std::string_view text, const host::ParameterDescription& p, double* value,
                    std::string* error) {
  // Kept whole for the message, as `text` loses its "deg" below.
  const std::string_view given = text;
  // JsonOfValue writes non-finite values with these same three spellings, so they can be read back
  // from a preset.
  if (text == "nan") {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "inf" || text == "-inf") {
    *value = text == "inf" ? HUGE_VAL : -HUGE_VAL;
    return true;
  }
  const bool degrees = text.ends_with("deg");
  if (degrees) {
    if (p.unit != "degrees") {
      *error = p.identifier + " is not an angle; give it without \"deg\"";
      return false;
    }
    text.remove_suffix(3);
  }
  // from_chars takes no leading blank or plus sign, and the test on `end` refuses anything left
  // over, as in "1.5x". A bare "deg" arrives here as empty text and is refused too.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    *error = p.identifier + " takes a number" +
             (p.unit == "degrees" ? std::string(" (radians, or degrees as 42deg)") : "") +
             ", not " + QuoteText(given);
    return false;
  }
  // Angles are held in radians although their unit reads "degrees": "42deg" becomes 42 * pi / 180,
  // about 0.733, while a plain "42" stays 42 radians.
  if (degrees) *value = *value * std::numbers::pi / 180.0;
  return true;
}

bool ParseInt32Text(std::string_view text, const host::ParameterDescription& p, int32_t* value,
                    std::string* error) {
  // from_chars reports a value beyond 32 bits itself, so 2147483648 fails on `ec`, while "12.5"
  // fails because reading stops at the point.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return true;
  *error =
      p.identifier + " takes a whole number from -2147483648 to 2147483647, not " + QuoteText(text);
  return false;
}

bool ParseBoolText(std::string_view text, const host::ParameterDescription& p, bool* value,
                   std::string* error) {
  // The words are matched exactly, so "True" is refused.
  for (std::string_view yes : {"true", "on", "yes", "1"}) {
    if (text == yes) return *value = true;
  }
  for (std::string_view no : {"false", "off", "no", "0"}) {
    // The short form used for true would return the assigned false here, and the caller would take
    // that for a failure.
    if (text == no) {
      *value = false;
      return true;
    }
  }
  *error = p.identifier + " takes true or false, not " + QuoteText(text);
  return false;
}

bool ValueFromText(std::string_view text, const host::ParameterDescription& p,
                   const PresetRules& rules, host::Value* value, std::string* error) {
  switch (p.type) {
    case host::ValueType::Int32: {
      int32_t i = 0;
      // Parsing comes first and the range is checked only on a parsed number, so `error` holds the
      // reason of whichever step failed.
      if (!ParseInt32Text(text, p, &i, error) || !InRange(p, i, rules, error)) return false;
      *value = i;
      return true;
    }
    case host::ValueType::Float: {
      double d = 0;
      if (!ParseFloatText(text, p, &d, error) || !InRange(p, d, rules, error)) return false;
      *value = d;
      return true;
    }
    case host::ValueType::Bool: {
      bool b = false;
      if (!ParseBoolText(text, p, &b, error)) return false;
      *value = b;
      return true;
    }
    default:
      *error = p.identifier + " cannot be set";
      return false;
  }
}

bool ValueFromJson(const json& j, const host::ParameterDescription& p, const PresetRules& rules,
                   std::optional<host::Value>* value, std::string* error) {
  // A null means unset, which ApplyEdits turns into a removal. It is handled before the type is
  // looked at, so it is accepted for every writable parameter.
  if (j.is_null()) {
    value->reset();
    return true;
  }
  switch (p.type) {
    case host::ValueType::Int32: {
      // The library keeps signed and unsigned integers apart, and each is compared in its own
      // 64-bit type: 3000000000 is refused here and not wrapped to a negative number by the cast
      // below. A float such as 5.0 is refused as well.
      const bool whole =
          j.is_number_integer() &&
          (j.is_number_unsigned() ? j.get<uint64_t>() <= INT32_MAX
                                  : j.get<int64_t>() >= INT32_MIN && j.get<int64_t>() <= INT32_MAX);
      if (!whole) {
        *error = p.identifier + " takes a whole number from -2147483648 to 2147483647, not " +
                 QuoteJson(j);
        return false;
      }
      const auto i = static_cast<int32_t>(j.get<int64_t>());
      if (!InRange(p, i, rules, error)) return false;
      *value = i;
      return true;
    }
    case host::ValueType::Float: {
      double d = 0;
      if (j.is_number()) {
        d = j.get<double>();
      } else if (!j.is_string() || !ParseFloatText(j.get<std::string>(), p, &d, error)) {
        // For a string ParseFloatText has already given the reason, which must not be overwritten.
        if (!j.is_string()) *error = p.identifier + " takes a number, not " + QuoteJson(j);
        return false;
      }
      if (!InRange(p, d, rules, error)) return false;
      *value = d;
      return true;
    }
    case host::ValueType::Bool:
      // Stricter than ParseBoolText: the number 1 and the string "true" are both refused.
      if (!j.is_boolean()) {
        *error = p.identifier + " takes true or false, not " + QuoteJson(j);
        return false;
      }
      *value = j.get<bool>();
      return true;
    default:
      *error = p.identifier + " cannot be set";
      return false;
  }
}

json JsonOfValue(const host::Value& value) {
  if (auto* i = std::get_if<int32_t>(&value)) return *i;
  if (auto* b = std::get_if<bool>(&value)) return *b;
  if (auto* d = std::get_if<double>(&value)) {
    // JSON has no non-finite numbers, and the library would write them as null, which
    // ValueFromJson reads as unset; so they go out as strings.
    if (std::isfinite(*d)) return *d;
    return std::isnan(*d) ? "nan" : (*d > 0 ? "inf" : "-inf");
  }
  return nullptr;
}

}  // namespace

bool ParsePreset(std::string_view text, const std::string& origin, const PresetRules& rules,
                 Preset* preset, std::string* error) {
  json document;
  if (host::ParseJsonInput(text, origin, &document, error) != host::JsonFailure::None) {
    return false;
  }
  return PresetFromJson(document, origin, rules, preset, error);
}

bool PresetFromJson(const nlohmann::json& document, const std::string& origin,
                    const PresetRules& rules, Preset* preset, std::string* error) {
  if (!document.is_object()) {
    *error = origin + ": a preset is a JSON object with \"parameters\" and \"leaves\"";
    return false;
  }
  // Everything is gathered here and moved out at the end, so a failure anywhere leaves `preset` as
  // it was.
  Preset result;
  // All keys are checked before any section is read. The value of "format" is not looked at.
  for (const auto& [key, value] : document.items()) {
    if (key != "parameters" && key != "leaves" && key != "materials" && key != "format") {
      *error = origin + ": unknown key " + QuoteText(key) +
               "; a preset has \"parameters\" and \"leaves\"";
      return false;
    }
  }
  if (const auto parameters = document.find("parameters"); parameters != document.end()) {
    if (!parameters->is_object()) {
      *error = origin + ": \"parameters\" must be an object of identifiers and values";
      return false;
    }
    // The library iterates an object in the order of its sorted keys, so the edits follow the
    // names and not the order in the file.
    for (const auto& [name, value] : parameters->items()) {
      std::string why;
      const host::ParameterDescription* p = WritableParameter(name, rules, &why);
      ParameterEdit edit;
      // The null test must come first, as the call dereferences `p`. The reason goes to `why` so
      // that the origin can be put in front of it.
      if (!p || !ValueFromJson(value, *p, rules, &edit.value, &why)) {
        *error = origin + ": " + why;
        return false;
      }
      edit.id = p->id;
      edit.identifier = p->identifier;
      result.edits.push_back(std::move(edit));
    }
  }
  if (const auto leaves = document.find("leaves"); leaves != document.end()) {
    // The array test guards the two after it, and the string test guards the get below, which
    // would throw on another type. An empty list passes.
    if (!leaves->is_array() || leaves->size() > 2 ||
        !std::all_of(leaves->begin(), leaves->end(), [](const json& l) { return l.is_string(); })) {
      *error = origin +
               ": \"leaves\" must be a list of at most two leaf sources (\"builtin\" or a "
               "mesh file)";
      return false;
    }
    for (const json& leaf : *leaves) result.leaves.push_back(leaf.get<std::string>());
  }
  if (const auto materials = document.find("materials"); materials != document.end()) {
    std::string why;
    if (!MaterialsFromJson(*materials, &result.output.materials, &why)) {
      *error = origin + ": " + why;
      return false;
    }
  }
  *preset = std::move(result);
  return true;
}

bool ParseSetting(std::string_view setting, const PresetRules& rules, ParameterEdit* edit,
                  std::string* error) {
  // Only the first '=' splits, so a value may contain more of them. "=5" is refused for its
  // missing name, while "name=" goes on with an empty value, which the parsers refuse.
  const size_t equals = setting.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    *error = "expected NAME=VALUE, not " + QuoteText(setting);
    return false;
  }
  const host::ParameterDescription* p = WritableParameter(setting.substr(0, equals), rules, error);
  host::Value value;
  if (!p || !ValueFromText(setting.substr(equals + 1), *p, rules, &value, error)) return false;
  *edit = {p->id, p->identifier, std::move(value)};
  return true;
}

bool ParseUnset(std::string_view name, const PresetRules& rules, ParameterEdit* edit,
                std::string* error) {
  // Read-only parameters cannot be unset either, as the lookup refuses them.
  const host::ParameterDescription* p = WritableParameter(name, rules, error);
  if (!p) return false;
  *edit = {p->id, p->identifier, std::nullopt};
  return true;
}

// Edits apply in list order, so when an id occurs twice the last one decides.
void ApplyEdits(const std::vector<ParameterEdit>& edits, host::ParameterContainer& container) {
  for (const ParameterEdit& edit : edits) {
    if (edit.value) {
      container.Set(edit.id, *edit.value);
    } else {
      container.Remove(edit.id);
    }
  }
}

std::string PresetJson(const host::ParameterContainer& container, const Catalogue& catalogue,
                       const std::vector<std::string>& leaves, const OutputSettings& output) {
  nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
  // Walks the catalogue and not the container, so every writable parameter is written, in
  // catalogue order. Read-only ones are left out because WritableParameter would refuse them on
  // reading.
  for (const auto& p : catalogue.description->parameters) {
    if (p.readOnly) continue;
    const host::Value* value = container.Find(p.id);
    // An unset parameter is written as null and not skipped: applying the preset then removes any
    // value the target container already holds.
    parameters[p.identifier] = value ? JsonOfValue(*value) : nullptr;
  }
  nlohmann::ordered_json preset;
  preset["parameters"] = std::move(parameters);
  preset["leaves"] = leaves;
  preset["materials"] = MaterialsJson(output.materials);
  return preset.dump(2);
}

}  // namespace app
