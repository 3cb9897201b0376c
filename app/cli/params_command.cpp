// `sylvek params`.
#include "app/cli/params_command.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>

#include "app/core/catalogue.h"
#include "host/operations.h"

namespace app {
namespace {

// Eight significant digits, for the table only. An angle arrives in radians and is turned into
// degrees: 0.5235987755982988 comes out as "30deg".
std::string Shown(double value, const std::string& unit) {
  std::ostringstream out;
  out.precision(8);
  if (unit == "degrees") {
    out << value * 180.0 / std::numbers::pi << "deg";
  } else if (value == std::trunc(value) && std::fabs(value) < 1e15) {
    // The 1e15 bound keeps the cast within int64_t. An infinity equals its own truncation but
    // fails the bound, and NaN fails both tests, so those go through the stream instead.
    out << static_cast<int64_t>(value);  // an int32 range end in full, not rounded to 8 digits
  } else {
    out << value;
  }
  return out.str();
}

// get_if matches the exact type held, so a value of some other type shows as "-", just as a
// missing one does. The unit matters only to a double.
std::string ShownValue(const host::Value* value, const std::string& unit) {
  if (!value) return "-";
  if (auto* i = std::get_if<int32_t>(value)) return std::to_string(*i);
  if (auto* b = std::get_if<bool>(value)) return *b ? "true" : "false";
  if (auto* d = std::get_if<double>(value)) return Shown(*d, unit);
  return "-";
}

// Numbers go out as stored, so an angle stays in radians here although the table shows it in
// degrees.
nlohmann::json JsonValue(const host::Value* value) {
  if (!value) return nullptr;
  if (auto* i = std::get_if<int32_t>(value)) return *i;
  if (auto* b = std::get_if<bool>(value)) return *b;
  if (auto* d = std::get_if<double>(value)) return *d;
  return nullptr;
}

// The reading default as the listing shows it: its value, or its rule in words (in a column of
// the text, in short).
std::string ShownDefault(const ReadingDefault& d, const std::string& unit) {
  if (!d.rule.empty()) return "previous build";
  // An empty optional becomes a null pointer, so a parameter with neither rule nor value shows
  // "-".
  return ShownValue(d.value ? &*d.value : nullptr, unit);
}

// A consumer must tell by the JSON type what it got: a string is a rule, null means no default to
// report.
nlohmann::json JsonDefault(const ReadingDefault& d) {
  if (!d.rule.empty()) return d.rule;
  return JsonValue(d.value ? &*d.value : nullptr);
}

}  // namespace

int RunParams(const Session& session, bool json) {
  // Made only to read the initial values from its container, and owned here: it is freed after the
  // loop that looks them up.
  host::BaseObject* generator = session.NewGenerator();
  if (!generator) {
    std::fprintf(stderr, "sylvek: generator: the host could not make one\n");
    return 1;
  }
  const host::ParameterContainer& initial = generator->Data();
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  if (!json) {
    std::printf("%5s  %-24s %-7s %-8s %-26s %-14s %-14s %s\n", "id", "identifier", "type", "unit",
                "range", "initial", "default", "label");
  }
  for (const auto& p : session.catalogue().description->parameters) {
    const host::Value* value = initial.Find(p.id);
    const ReadingDefault reading = ReadingDefaultOf(p);
    if (json) {
      nlohmann::ordered_json entry;
      entry["id"] = p.id;
      entry["identifier"] = p.identifier;
      entry["type"] = host::TypeName(p.type);
      entry["group"] = p.group;
      entry["unit"] = p.unit;
      // A missing bound is written as null rather than left out, so the entries all have the same
      // keys.
      entry["min"] = p.min ? nlohmann::json(*p.min) : nlohmann::json(nullptr);
      entry["max"] = p.max ? nlohmann::json(*p.max) : nlohmann::json(nullptr);
      entry["initial"] = JsonValue(value);
      entry["default"] = JsonDefault(reading);
      entry["readOnly"] = p.readOnly;
      entry["label"] = p.label;
      all.push_back(std::move(entry));
      continue;
    }
    // A single missing bound leaves its side blank: a minimum of 0 alone gives "0 .. ". Only
    // without both does "-" stand in.
    const std::string range = p.min || p.max ? (p.min ? Shown(*p.min, p.unit) : "") + " .. " +
                                                   (p.max ? Shown(*p.max, p.unit) : "")
                                             : "-";
    // These widths must match the heading's, or the columns drift apart.
    std::printf("%5d  %-24s %-7s %-8s %-26s %-14s %-14s %s\n", p.id, p.identifier.c_str(),
                host::TypeName(p.type), p.unit.empty() ? "-" : p.unit.c_str(), range.c_str(),
                ShownValue(value, p.unit).c_str(), ShownDefault(reading, p.unit).c_str(),
                p.label.c_str());
  }
  if (json) std::cout << all.dump(2) << std::endl;
  host::FreeObject(generator);
  return 0;
}

}  // namespace app
