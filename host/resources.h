// Readers of a module's resource folder: its string table and its parameter descriptions.
//
// A module keeps its resources in `res/` beside it:
//   res/strings_en-US/c4d_strings.json          the string table (id → text)
//   res/description/<name>.json                 a description: parameters, types, groups, ranges
//   res/strings_en-US/description/<name>.json   the labels of that description's parameters
// Every reader returns its record by value, or a ResourceError that names the file, the place
// in it (line:col) and what is wrong; no reader throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/container.h"

namespace host {

// Why a resource file was refused.
enum class ResourceFailure {
  FileNotFound,  // the file does not exist
  Unreadable,    // the file exists but could not be read
  InvalidJson,   // not well-formed JSON (truncated, stray characters, ...)
  WrongFormat,   // the "format" tag is missing or names another format
  WrongType,     // a value has the wrong JSON type
  MissingField,  // a required field is absent
  UnknownField,  // a field the format does not have
  BadValue,      // a value of the right type that is out of place (empty, not an id, ...)
  BadRange,      // min above max, or a range on a type without one
  UnknownType,   // a parameter type other than int32, float, bool, string, vector
  Duplicate,     // an id, identifier or key given twice
  MissingLabel,  // a parameter or group without a label
  UnknownId,     // a label for an id or group the description does not have
};

// The lower-case name of a failure, e.g. "invalid_json".
const char* ResourceFailureName(ResourceFailure failure);

struct ResourceError {
  ResourceFailure reason = ResourceFailure::FileNotFound;
  std::string file;     // the path as it was given to the reader
  std::string message;  // "<file>:<line>:<col>: <what is wrong>", ready to show
};

// Either a value or the error that prevented it.
template <class T>
struct ResourceResult {
  std::optional<T> value;
  ResourceError error;  // meaningful only when value is empty
  explicit operator bool() const { return value.has_value(); }
};

struct StringTable {
  std::map<int32_t, std::string> strings;
};

// The container value types double as parameter types.
using ParameterType = ValueType;

struct ParameterDescription {
  int32_t id = 0;
  std::string identifier;  // e.g. "BRANCH_LEVELS"
  ParameterType type = ParameterType::Int32;
  std::string group;               // one of the description's groups
  std::string unit;                // "degrees" (value in radians), "percent", "length" or empty
  std::optional<double> min, max;  // in container units
  bool readOnly = false;           // shown, never edited by the user
  std::string label;               // from the labels file
};

struct DescriptionGroup {
  std::string name;
  std::string label;
};

struct Description {
  std::string name;                      // e.g. "Osylvek"; equals the file's stem
  std::vector<DescriptionGroup> groups;  // in the order they are shown
  std::vector<ParameterDescription> parameters;
};

struct ResourceFolder {
  StringTable strings;
  std::vector<Description> descriptions;  // sorted by name
};

// Reads a string table: {"format":"sylvek-strings/1","strings":{"<id>":"<text>",...}}.
ResourceResult<StringTable> LoadStringTable(const std::filesystem::path& path);

// Reads a description and its labels file; every parameter and group must have a label, and
// every label must belong to one. Ids and identifiers are unique; int32 ranges are integers.
ResourceResult<Description> LoadDescription(const std::filesystem::path& descriptionPath,
                                            const std::filesystem::path& labelsPath);

// Reads the string table and every res/description/*.json (with its labels) of the module
// folder. A folder without res/description has no descriptions; a missing string table is an
// error.
ResourceResult<ResourceFolder> LoadResourceFolder(const std::filesystem::path& moduleFolder);

// The text of string id, or null when the table has none.
const std::string* FindString(const StringTable& table, int32_t id);
// The description of that name, or null.
const Description* FindDescription(const ResourceFolder& folder, std::string_view name);
// The parameter of that id, or null.
const ParameterDescription* FindParameter(const Description& description, int32_t id);

}  // namespace host
