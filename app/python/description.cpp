// What the Python module tells about the generator before a build.
#include "app/python/description.h"

#include <stdexcept>
#include <string>

#include "app/core/leaf_sources.h"
#include "app/core/preset_files.h"
#include "app/core/tree_builder.h"
#include "app/core/units.h"
#include "app/python/module_session.h"
#include "app/python/preset_dict.h"
#include "host/operations.h"

namespace py = pybind11;

namespace app {
namespace {

// A new generator object, freed when it goes.
struct NewGenerator {
  // Owned by this struct: made before the constructor body runs, freed by the destructor. When it
  // is null the constructor throws, so the destructor does not run. Copies are deleted because two
  // owners would free the same object.
  host::BaseObject* object = ModuleSession().NewGenerator();
  NewGenerator() {
    if (!object) throw std::runtime_error("generator: the host could not make one");
  }
  ~NewGenerator() { host::FreeObject(object); }
  NewGenerator(const NewGenerator&) = delete;
  NewGenerator& operator=(const NewGenerator&) = delete;
};

// "deg" for angles (their values stay radians), "cm" for lengths, "%" for percentages.
std::string UnitName(const std::string& unit) {
  if (unit == "degrees") return "deg";
  if (unit == "length") return std::string(LengthUnitName(HOST_UNIT));
  if (unit == "percent") return "%";
  // Any other unit passes through unchanged, an empty one included.
  return unit;
}

// A null pointer and a value of a type not tested here both become None; a vector becomes a tuple
// of three numbers.
py::object PythonValue(const host::Value* value) {
  if (!value) return py::none();
  if (auto* i = std::get_if<int32_t>(value)) return py::int_(*i);
  if (auto* b = std::get_if<bool>(value)) return py::bool_(*b);
  if (auto* d = std::get_if<double>(value)) return py::float_(*d);
  if (auto* s = std::get_if<std::string>(value)) return py::str(*s);
  if (auto* v = std::get_if<host::Vector>(value)) return py::make_tuple(v->x, v->y, v->z);
  return py::none();
}

py::object PythonNumber(const std::optional<double>& value) {
  return value ? py::object(py::float_(*value)) : py::none();
}

// The first group with this name wins; a name the description does not list serves as its own
// label.
std::string GroupLabel(const host::Description& description, const std::string& group) {
  for (const host::DescriptionGroup& g : description.groups) {
    if (g.name == group) return g.label;
  }
  return group;
}

}  // namespace

py::list ParameterList() {
  const host::Description& description = *ModuleSession().catalogue().description;
  // One generator serves the whole loop, only read for its initial values, and is freed even when
  // a Python call below throws.
  const NewGenerator generator;
  py::list all;
  for (const host::ParameterDescription& p : description.parameters) {
    py::dict entry;
    entry["id"] = p.id;
    entry["identifier"] = p.identifier;
    entry["type"] = host::TypeName(p.type);
    entry["unit"] = UnitName(p.unit);
    entry["min"] = PythonNumber(p.min);
    entry["max"] = PythonNumber(p.max);
    entry["step"] = p.type == host::ValueType::Int32 ? py::object(py::int_(1)) : py::none();
    entry["group"] = p.group;
    entry["group_label"] = GroupLabel(description, p.group);
    entry["label"] = p.label;
    entry["read_only"] = p.readOnly;
    // A parameter the new generator holds no value for gets None.
    entry["initial"] = PythonValue(generator.object->Data().Find(p.id));
    all.append(entry);
  }
  return all;
}

py::dict EnabledOf(const py::dict& preset) {
  const Preset read = PresetOf(preset);
  nlohmann::ordered_json enabled;
  {
    // The query works on C++ values alone, so other Python threads may run meanwhile. The GIL is
    // back before the dict is made.
    py::gil_scoped_release free;
    enabled = EnabledBeforeBuild(ModuleSession(), read.edits);
  }
  py::dict result;
  for (const host::ParameterDescription& p : ModuleSession().catalogue().description->parameters) {
    const auto found = enabled.find(std::to_string(p.id));
    // The answer is keyed by the id as decimal text, so id 12 is looked up as "12", while the
    // result is keyed by identifier. A parameter missing from the answer counts as disabled rather
    // than being dropped.
    result[py::str(p.identifier)] = found != enabled.end() && found->get<bool>();
  }
  return result;
}

py::dict ShippedPresets() {
  std::vector<std::string> errors;
  const std::vector<PresetFile> files =
      ReadPresetFolder(ModulePrefixFolder() / "share/sylvek/presets", &errors);
  for (const std::string& error : errors) {
    const std::string text = error + "; left out of the presets";
    // A non-zero return means the caller's warning filters turned the warning into an exception.
    // The Python error is already set then, so it is passed on and no presets are returned.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) != 0) throw py::error_already_set();
  }
  py::dict presets;
  // Each preset goes through JSON text to become Python objects; of two files with the same name
  // the later one stays.
  for (const PresetFile& file : files) presets[py::str(file.name)] = PythonOf(file.preset.dump());
  return presets;
}

py::object DefaultPreset() {
  const NewGenerator generator;
  return PythonOf(PresetJson(generator.object->Data(), ModuleSession().catalogue(),
                             {std::string(BUILTIN_LEAF)}));
}

}  // namespace app
