// Readers of a module's resource folder: the checks of the string table, description and labels
// formats, each error at the place of the value it is about.
#include "host/resources.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <utility>

#include "host/files.h"
#include "host/json_input.h"
#include "host/text_location.h"

namespace host {
namespace {

using nlohmann::json;

// Turns a module's resource folder into a string table and a sorted list of labelled descriptions.
// Every JSON file is read and parsed into a Document, then walked by a Checker, and the first
// failed check ends the read and becomes the returned error. A description is filled in a fixed
// order: groups, then the parameters that name them, then labels matched against both. The Load
// functions run their readers inside Guarded, so a standard exception also comes back as an error.
constexpr const char* STRINGS_FORMAT = "sylvek-strings/1";
constexpr const char* DESCRIPTION_FORMAT = "sylvek-description/1";
constexpr const char* LABELS_FORMAT = "sylvek-description-strings/1";

// A parsed file and its text, for the places its messages name.
struct Document {
  std::string file;
  // Kept after parsing because FailAt needs it to turn a JSON pointer into a place in the file.
  std::string text;
  json root;
};

// A value inside a Document and its JSON pointer.
struct Node {
  // Borrowed from the Document's root, so it is valid only while that Document lives unchanged.
  // Null means that the key looked up was absent.
  const json* value = nullptr;
  // Empty for the root; the id of the first parameter is "/parameters/0/id".
  std::string pointer;
};

ResourceError MakeError(ResourceFailure reason, const std::string& file, const std::string& text,
                        size_t offset, const std::string& what) {
  return {reason, file, file + ":" + TextLocation(text, offset) + ": " + what};
}

ResourceError MakeFileError(ResourceFailure reason, const std::string& file,
                            const std::string& what) {
  return {reason, file, file + ": " + what};
}

ResourceResult<std::string> ReadText(const std::filesystem::path& path) {
  const std::string file = path.string();
  std::error_code ec;
  // Passing ec makes a failure show in the returned status rather than as an exception. Links are
  // followed, so a link to a regular file is accepted, while a directory gets the "not a regular
  // file" error below.
  auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    return {{}, MakeFileError(ResourceFailure::FileNotFound, file, "no such file")};
  }
  if (!std::filesystem::is_regular_file(status)) {
    return {{}, MakeFileError(ResourceFailure::Unreadable, file, "not a regular file")};
  }
  std::string text, reason;
  if (!ReadFile(path, &text, &reason)) {
    return {{}, MakeFileError(ResourceFailure::Unreadable, file, reason)};
  }
  return {std::move(text), {}};
}

// Reads and parses a file; refuses repeated keys and deep nesting.
ResourceResult<Document> ParseFile(const std::filesystem::path& path) {
  ResourceResult<std::string> text = ReadText(path);
  if (!text) return {{}, text.error};
  Document doc;
  doc.file = path.string();
  // Moved in before parsing, so the text that is parsed is the same text later searched for the
  // places of errors.
  doc.text = std::move(*text.value);
  std::string error;
  // A repeated key has its own reason, whereas malformed text and too deep nesting both end as
  // InvalidJson. The parser's message is passed on as it stands.
  switch (ParseJsonInput(doc.text, doc.file, &doc.root, &error)) {
    case JsonFailure::None:
      return {std::move(doc), {}};
    case JsonFailure::DuplicateKey:
      return {{}, {ResourceFailure::Duplicate, doc.file, error}};
    case JsonFailure::NotJson:
    case JsonFailure::TooDeep:
      break;
  }
  return {{}, {ResourceFailure::InvalidJson, doc.file, error}};
}

// Checks of one document; each returns false and keeps the first error when it fails.
class Checker {
 public:
  explicit Checker(const Document& doc) : doc_(doc) {}

  Node Root() const { return {&doc_.root, ""}; }
  const ResourceError& error() const { return error_; }
  const std::string& file() const { return doc_.file; }

  // Both Fail functions return false in every case, so a check can record its error and leave in
  // one return statement. This one points at the value; FailAtKey points at the name, for fields
  // that are unknown or keys that are malformed.
  bool FailAtValue(const Node& node, ResourceFailure reason, const std::string& what) {
    return FailAt(&JsonPlaces::values, node.pointer, reason, what);
  }
  bool FailAtKey(const Node& node, ResourceFailure reason, const std::string& what) {
    return FailAt(&JsonPlaces::keys, node.pointer, reason, what);
  }

  // An absent key still gets its full pointer, with a null value, so callers must test value
  // before using it. Key "id" under "/parameters/0" gives "/parameters/0/id".
  static Node Child(const Node& object, const std::string& key) {
    auto found = object.value->find(key);
    return {found == object.value->end() ? nullptr : &*found,
            object.pointer + "/" + JsonPointerToken(key)};
  }
  // The index must be below the array's size, since the const subscript does no bounds check of
  // its own.
  static Node Element(const Node& array, size_t index) {
    return {&(*array.value)[index], array.pointer + "/" + std::to_string(index)};
  }

  // An object whose fields all belong to the format; what names it in the message.
  bool ExpectObject(const Node& node, const std::string& what,
                    std::initializer_list<std::string_view> fields) {
    if (!node.value->is_object()) {
      return FailAtValue(node, ResourceFailure::WrongType, "expected an object for " + what);
    }
    // Only surplus fields are refused here. Whether a needed field is there is left to the
    // Required calls that follow, so the list has to name optional fields as well.
    for (const auto& item : node.value->items()) {
      if (std::find(fields.begin(), fields.end(), item.key()) == fields.end()) {
        return FailAtKey(Child(node, item.key()), ResourceFailure::UnknownField,
                         "unknown field \"" + item.key() + "\" in " + what);
      }
    }
    return true;
  }

  // The field, or a MissingField error at its object.
  std::optional<Node> Required(const Node& object, const std::string& key) {
    Node child = Child(object, key);
    if (child.value) return child;
    // A missing field has no place of its own in the text, so the message points at the object
    // that lacks it.
    FailAtValue(object, ResourceFailure::MissingField, "missing \"" + key + "\"");
    return std::nullopt;
  }

  // The caller evaluates the type test and passes its result, so node.value must already be known
  // to be non-null at the call.
  bool ExpectType(const Node& node, bool matches, const char* expected, const std::string& key) {
    if (matches) return true;
    return FailAtValue(node, ResourceFailure::WrongType,
                       std::string("expected ") + expected + " for \"" + key + "\"");
  }

  std::optional<std::string> RequiredString(const Node& object, const std::string& key) {
    std::optional<Node> node = Required(object, key);
    // The order matters: node is dereferenced only after Required has found the field. Either
    // failure has already stored its error, so an empty result tells the caller just to stop.
    if (!node || !ExpectType(*node, node->value->is_string(), "a string", key)) return {};
    std::string value = node->value->get<std::string>();
    if (value.empty()) {
      FailAtValue(*node, ResourceFailure::BadValue, "\"" + key + "\" is empty");
      return {};
    }
    return value;
  }

  std::optional<int32_t> RequiredInt32(const Node& object, const std::string& key) {
    std::optional<Node> node = Required(object, key);
    // Accepts signed and unsigned integers alike, but a number written as 5.0 is a float to the
    // parser and is refused.
    if (!node || !ExpectType(*node, node->value->is_number_integer(), "an integer", key)) return {};
    // The parser stores non-negative integers as unsigned and negative ones as signed, so each is
    // compared in its own type. 3000000000 takes the first branch, exceeds 2147483647 and is
    // refused; -5 takes the second and fits. Without the test, the final conversion to int32_t
    // would narrow silently.
    bool fits = node->value->is_number_unsigned()
                    ? node->value->get<uint64_t>() <= std::numeric_limits<int32_t>::max()
                    : node->value->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                          node->value->get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (!fits) {
      FailAtValue(*node, ResourceFailure::BadValue, "\"" + key + "\" does not fit an int32");
      return {};
    }
    return node->value->get<int32_t>();
  }

  // An absent optional field leaves out unchanged; false only on an error.
  bool OptionalNumber(const Node& object, const std::string& key, std::optional<double>& out) {
    Node node = Child(object, key);
    // Absent differs from null: a field written as null has a value, goes on to the type test and
    // fails it.
    if (!node.value) return true;
    if (!ExpectType(node, node.value->is_number(), "a number", key)) return false;
    out = node.value->get<double>();
    return true;
  }
  bool OptionalString(const Node& object, const std::string& key, std::string& out) {
    Node node = Child(object, key);
    if (!node.value) return true;
    if (!ExpectType(node, node.value->is_string(), "a string", key)) return false;
    out = node.value->get<std::string>();
    return true;
  }
  bool OptionalBool(const Node& object, const std::string& key, bool& out) {
    Node node = Child(object, key);
    if (!node.value) return true;
    if (!ExpectType(node, node.value->is_boolean(), "true or false", key)) return false;
    out = node.value->get<bool>();
    return true;
  }

  bool ExpectFormat(const Node& root, const char* format) {
    std::optional<Node> node = Required(root, "format");
    if (!node) return false;
    // A format of the wrong JSON type is reported as WrongFormat too, not as WrongType, since
    // either way the file is not of the expected kind.
    if (node->value->is_string() && node->value->get<std::string>() == format) return true;
    return FailAtValue(*node, ResourceFailure::WrongFormat,
                       std::string("expected \"format\": \"") + format + "\"");
  }

  // An object of id keys and non-empty string values, e.g. {"20000": "Sylvek"}.
  bool IdStringMap(const Node& node, const std::string& key, std::map<int32_t, Node>& out) {
    if (!ExpectType(node, node.value->is_object(), "an object", key)) return false;
    for (const auto& item : node.value->items()) {
      Node entry = Child(node, item.key());
      int32_t id = 0;
      const std::string& text = item.key();
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
      // Three tests make the spelling of an id unique. The error code catches "abc" and numbers
      // beyond int32, the end pointer catches "12a", and the round trip catches "007", which
      // parses as 7 but prints as "7". As repeated keys are refused at parsing, no two entries can
      // therefore share an id.
      if (ec != std::errc() || end != text.data() + text.size() || std::to_string(id) != text) {
        return FailAtKey(entry, ResourceFailure::BadValue,
                         "key \"" + text + "\" is not an int32 id");
      }
      if (!ExpectNonEmptyString(entry, text)) return false;
      // The Node is kept rather than its string, so that a later check, such as an id the
      // description does not have, can still point at the key.
      out[id] = entry;
    }
    return true;
  }

  // Serves values whose Node is already at hand, such as array elements and map entries, where
  // there is no field to look up first. The key is used only in the message.
  bool ExpectNonEmptyString(const Node& node, const std::string& key) {
    if (!ExpectType(node, node.value->is_string(), "a string", key)) return false;
    if (!node.value->get<std::string>().empty()) return true;
    return FailAtValue(node, ResourceFailure::BadValue, "\"" + key + "\" is empty");
  }

 private:
  // The places are found only for a message, by parsing the text again: recording them for
  // every file took longer than the parse itself.
  bool FailAt(std::map<std::string, size_t> JsonPlaces::*kind, const std::string& pointer,
              ResourceFailure reason, const std::string& what) {
    JsonPlaces places;
    json again;
    std::string ignored;
    // Its result is ignored because this same text has already been parsed once to make the
    // Document; this pass only fills places.
    ParseJsonInput(doc_.text, doc_.file, &again, &ignored, &places);
    // The member pointer selects the map of key starts or of value starts, so FailAtKey and
    // FailAtValue share this code.
    const std::map<std::string, size_t>& starts = places.*kind;
    auto found = starts.find(pointer);
    // A pointer without a recorded place falls back to the start of the file, so there is a
    // message in any case.
    size_t offset = found == starts.end() ? 0 : found->second;
    error_ = MakeError(reason, doc_.file, doc_.text, offset, what);
    return false;
  }

  // Held by reference: the Document must outlive the Checker and each Node taken from it.
  const Document& doc_;
  // Each failure overwrites it. It holds the first error only because the readers stop as soon as
  // a check fails.
  ResourceError error_;
};

template <class T>
ResourceResult<T> Failed(const Checker& checker) {
  // Meant for use after a failed check; before that, the checker's error is still the default one.
  return {std::nullopt, checker.error()};
}

// Runs a reader and turns anything it throws (allocation failure) into an error.
template <class T, class Read>
ResourceResult<T> Guarded(const std::filesystem::path& path, Read read) {
  // Guards nest: LoadResourceFolder has one, and so do the loaders it calls, so an exception while
  // reading a single file is reported under that file's path and not under the folder's.
  try {
    return read();
  } catch (const std::exception& e) {
    return {std::nullopt, MakeFileError(ResourceFailure::Unreadable, path.string(), e.what())};
  }
}

ResourceResult<StringTable> ReadStringTable(const std::filesystem::path& path) {
  ResourceResult<Document> doc = ParseFile(path);
  if (!doc) return {std::nullopt, doc.error};
  Checker check(*doc.value);
  Node root = check.Root();
  // The chain stops at the first failure, so ExpectFormat may rely on the root being an object.
  if (!check.ExpectObject(root, "the string table", {"format", "strings"}) ||
      !check.ExpectFormat(root, STRINGS_FORMAT)) {
    return Failed<StringTable>(check);
  }
  std::optional<Node> strings = check.Required(root, "strings");
  std::map<int32_t, Node> entries;
  if (!strings || !check.IdStringMap(*strings, "strings", entries)) {
    return Failed<StringTable>(check);
  }
  StringTable table;
  // The strings are copied out here because the entries point into doc, which ends with this
  // function.
  for (const auto& [id, node] : entries) table.strings[id] = node.value->get<std::string>();
  return {std::move(table), {}};
}

std::optional<ParameterType> ParseType(const std::string& name) {
  for (ParameterType type : {ParameterType::Int32, ParameterType::Float, ParameterType::Bool,
                             ParameterType::String, ParameterType::Vector}) {
    // Compared against TypeName, the same source that the error messages use, so the names
    // accepted and the names shown agree. The match is exact, including case.
    if (name == TypeName(type)) return type;
  }
  return std::nullopt;
}

bool UnitFits(const std::string& unit, ParameterType type) {
  // No unit suits every type. A known unit suits only the types listed with it, so "percent" on a
  // float is refused, and an unknown unit suits none.
  if (unit.empty()) return true;
  if (unit == "degrees") return type == ParameterType::Float;
  if (unit == "percent") return type == ParameterType::Int32;
  if (unit == "length") return type == ParameterType::Float || type == ParameterType::Vector;
  return false;
}

bool IsInt32Value(double value) {
  // 2.5 fails the floor test, 2147483648 fails the upper limit, and NaN fails because it does not
  // equal itself. Both int32 limits are exact as doubles, so the comparison loses nothing.
  return std::floor(value) == value && value >= std::numeric_limits<int32_t>::min() &&
         value <= std::numeric_limits<int32_t>::max();
}

bool CheckRange(Checker& check, const Node& node, const ParameterDescription& parameter) {
  if (!parameter.min && !parameter.max) return true;
  // Points at a bound that is really there, min before max, for the message about a type that
  // takes no range.
  Node at = Checker::Child(node, parameter.min ? "min" : "max");
  bool numeric = parameter.type == ParameterType::Int32 || parameter.type == ParameterType::Float;
  if (!numeric) {
    return check.FailAtKey(at, ResourceFailure::BadRange,
                           std::string("type ") + TypeName(parameter.type) + " has no range");
  }
  if (parameter.type == ParameterType::Int32) {
    for (const char* key : {"min", "max"}) {
      // The second letter tells "min" from "max".
      const std::optional<double>& bound = key[1] == 'i' ? parameter.min : parameter.max;
      // Bounds are held as doubles whatever the parameter's type, so an int32 parameter could
      // carry 0.5 as its bound. 10.0 is whole and passes.
      if (bound && !IsInt32Value(*bound)) {
        return check.FailAtValue(Checker::Child(node, key), ResourceFailure::BadRange,
                                 std::string("\"") + key + "\" of an int32 must be an int32");
      }
    }
  }
  // Equal bounds are allowed: 5 and 5 pass, while a min of 10 with a max of 5 fails at "max".
  if (parameter.min && parameter.max && *parameter.min > *parameter.max) {
    return check.FailAtValue(Checker::Child(node, "max"), ResourceFailure::BadRange,
                             "\"max\" is below \"min\"");
  }
  return true;
}

std::optional<ParameterDescription> ReadParameter(Checker& check, const Node& node,
                                                  const std::set<std::string>& groups) {
  if (!check.ExpectObject(
          node, "a parameter",
          {"id", "identifier", "type", "group", "unit", "min", "max", "readOnly"})) {
    return std::nullopt;
  }
  ParameterDescription parameter;
  std::optional<int32_t> id = check.RequiredInt32(node, "id");
  if (!id) return std::nullopt;
  parameter.id = *id;
  std::optional<std::string> identifier = check.RequiredString(node, "identifier");
  if (!identifier) return std::nullopt;
  parameter.identifier = *identifier;
  std::optional<std::string> typeName = check.RequiredString(node, "type");
  if (!typeName) return std::nullopt;
  // The type is settled before the unit and the range are read, since both of those checks depend
  // on it.
  std::optional<ParameterType> type = ParseType(*typeName);
  if (!type) {
    check.FailAtValue(
        Checker::Child(node, "type"), ResourceFailure::UnknownType,
        "unknown type \"" + *typeName + "\"; expected int32, float, bool, string or vector");
    return std::nullopt;
  }
  parameter.type = *type;
  std::optional<std::string> group = check.RequiredString(node, "group");
  if (!group) return std::nullopt;
  // The set comes from the groups read earlier, so a misspelt group is caught here and does not
  // leave the parameter without a home.
  if (!groups.contains(*group)) {
    check.FailAtValue(Checker::Child(node, "group"), ResourceFailure::BadValue,
                      "\"" + *group + "\" is not one of the description's groups");
    return std::nullopt;
  }
  parameter.group = *group;
  if (!check.OptionalString(node, "unit", parameter.unit)) return std::nullopt;
  // An absent unit leaves the field as it was, and an empty one counts as no unit.
  if (!UnitFits(parameter.unit, parameter.type)) {
    check.FailAtValue(
        Checker::Child(node, "unit"), ResourceFailure::BadValue,
        "unit \"" + parameter.unit + "\" does not suit type " + TypeName(parameter.type));
    return std::nullopt;
  }
  // CheckRange has to come last in this chain, as it reads the min and max that the earlier calls
  // fill in.
  if (!check.OptionalNumber(node, "min", parameter.min) ||
      !check.OptionalNumber(node, "max", parameter.max) ||
      !check.OptionalBool(node, "readOnly", parameter.readOnly) ||
      !CheckRange(check, node, parameter)) {
    return std::nullopt;
  }
  return parameter;
}

bool ReadGroups(Checker& check, const Node& root, Description& description) {
  std::optional<Node> groups = check.Required(root, "groups");
  if (!groups || !check.ExpectType(*groups, groups->value->is_array(), "an array", "groups")) {
    return false;
  }
  std::set<std::string> seen;
  for (size_t i = 0; i < groups->value->size(); ++i) {
    Node group = Checker::Element(*groups, i);
    if (!check.ExpectNonEmptyString(group, "groups")) return false;
    std::string name = group.value->get<std::string>();
    // The insertion fails for a name already seen, so the error lands on the second occurrence.
    if (!seen.insert(name).second) {
      return check.FailAtValue(group, ResourceFailure::Duplicate,
                               "group \"" + name + "\" given twice");
    }
    // The label starts empty and is filled by ReadGroupLabels, which takes a label that is still
    // empty to mean that none was given. The list keeps the order of the file.
    description.groups.push_back({name, {}});
  }
  return true;
}

bool ReadParameters(Checker& check, const Node& root, Description& description) {
  std::optional<Node> list = check.Required(root, "parameters");
  if (!list || !check.ExpectType(*list, list->value->is_array(), "an array", "parameters")) {
    return false;
  }
  std::set<std::string> groups;
  // Built from the description, so ReadGroups must have run before; otherwise every parameter
  // would name an unknown group.
  for (const DescriptionGroup& group : description.groups) groups.insert(group.name);
  std::set<int32_t> ids;
  std::set<std::string> identifiers;
  for (size_t i = 0; i < list->value->size(); ++i) {
    Node node = Checker::Element(*list, i);
    std::optional<ParameterDescription> parameter = ReadParameter(check, node, groups);
    if (!parameter) return false;
    // Ids and identifiers must each be unique on their own: two parameters with different
    // identifiers but the same id still fail, at the second one's "id".
    if (!ids.insert(parameter->id).second) {
      return check.FailAtValue(Checker::Child(node, "id"), ResourceFailure::Duplicate,
                               "id " + std::to_string(parameter->id) + " given twice");
    }
    if (!identifiers.insert(parameter->identifier).second) {
      return check.FailAtValue(Checker::Child(node, "identifier"), ResourceFailure::Duplicate,
                               "identifier " + parameter->identifier + " given twice");
    }
    description.parameters.push_back(std::move(*parameter));
  }
  return true;
}

ResourceResult<Description> ReadDescriptionFile(const std::filesystem::path& path) {
  ResourceResult<Document> doc = ParseFile(path);
  if (!doc) return {std::nullopt, doc.error};
  Checker check(*doc.value);
  Node root = check.Root();
  if (!check.ExpectObject(root, "a description", {"format", "name", "groups", "parameters"}) ||
      !check.ExpectFormat(root, DESCRIPTION_FORMAT)) {
    return Failed<Description>(check);
  }
  Description description;
  std::optional<std::string> name = check.RequiredString(root, "name");
  if (!name) return Failed<Description>(check);
  // A file "a.json" must carry the name "a". Names within one folder are therefore distinct, and
  // FindDescription can settle for the first match.
  if (*name != path.stem().string()) {
    check.FailAtValue(
        Checker::Child(root, "name"), ResourceFailure::BadValue,
        "name \"" + *name + "\" differs from the file name \"" + path.stem().string() + "\"");
    return Failed<Description>(check);
  }
  description.name = *name;
  if (!ReadGroups(check, root, description) || !ReadParameters(check, root, description)) {
    return Failed<Description>(check);
  }
  return {std::move(description), {}};
}

// An object of group names and labels.
bool ReadGroupLabels(Checker& check, const Node& root, Description& description) {
  std::optional<Node> labels = check.Required(root, "groups");
  if (!labels || !check.ExpectType(*labels, labels->value->is_object(), "an object", "groups")) {
    return false;
  }
  for (const auto& item : labels->value->items()) {
    Node entry = Checker::Child(*labels, item.key());
    auto group = std::find_if(description.groups.begin(), description.groups.end(),
                              [&](const DescriptionGroup& g) { return g.name == item.key(); });
    // A label must belong to an existing group; a stale or misspelt name is an error at its key
    // and is not skipped.
    if (group == description.groups.end()) {
      return check.FailAtKey(
          entry, ResourceFailure::UnknownId,
          "label for group \"" + item.key() + "\", which " + description.name + " does not have");
    }
    if (!check.ExpectNonEmptyString(entry, item.key())) return false;
    group->label = entry.value->get<std::string>();
  }
  for (const DescriptionGroup& group : description.groups) {
    // The loop above refuses empty labels, so an empty one here can only mean that the file had no
    // entry for the group. The error points at the whole "groups" object, as there is no entry to
    // point at.
    if (group.label.empty()) {
      return check.FailAtValue(*labels, ResourceFailure::MissingLabel,
                               "no label for group \"" + group.name + "\"");
    }
  }
  return true;
}

bool ReadParameterLabels(Checker& check, const Node& root, Description& description) {
  std::optional<Node> labels = check.Required(root, "labels");
  std::map<int32_t, Node> entries;
  if (!labels || !check.IdStringMap(*labels, "labels", entries)) return false;
  for (const auto& [id, entry] : entries) {
    // Captured by copy under its own name: clang before 16 cannot capture a structured binding.
    auto parameter = std::find_if(description.parameters.begin(), description.parameters.end(),
                                  [id = id](const ParameterDescription& p) { return p.id == id; });
    // Parameters follow the same two-way rule as groups: each label needs a parameter here, and
    // each parameter needs a label in the loop below.
    if (parameter == description.parameters.end()) {
      return check.FailAtKey(
          entry, ResourceFailure::UnknownId,
          "label for id " + std::to_string(id) + ", which " + description.name + " does not have");
    }
    parameter->label = entry.value->get<std::string>();
  }
  for (const ParameterDescription& parameter : description.parameters) {
    if (parameter.label.empty()) {
      return check.FailAtValue(
          *labels, ResourceFailure::MissingLabel,
          "no label for id " + std::to_string(parameter.id) + " (" + parameter.identifier + ")");
    }
  }
  return true;
}

// Labels are written straight into the description, so after a false return it may be only partly
// labelled and the caller has to discard it.
bool ReadLabelsFile(const std::filesystem::path& path, Description& description,
                    ResourceError& error) {
  ResourceResult<Document> doc = ParseFile(path);
  if (!doc) {
    error = doc.error;
    return false;
  }
  Checker check(*doc.value);
  Node root = check.Root();
  bool ok = check.ExpectObject(root, "a labels file", {"format", "name", "groups", "labels"}) &&
            check.ExpectFormat(root, LABELS_FORMAT);
  if (ok) {
    std::optional<std::string> name = check.RequiredString(root, "name");
    // A missing name makes ok false with its error already stored. A differing name runs
    // FailAtValue, whose false result becomes the value of the whole expression.
    ok = name &&
         (*name == description.name ||
          check.FailAtValue(Checker::Child(root, "name"), ResourceFailure::BadValue,
                            "labels of \"" + *name + "\", expected \"" + description.name + "\""));
  }
  // The short circuit keeps later checks from running after a failure, so the error copied below
  // is the first one found.
  ok = ok && ReadGroupLabels(check, root, description) &&
       ReadParameterLabels(check, root, description);
  if (!ok) error = check.error();
  return ok;
}

}  // namespace

// Gives each reason a fixed lower-case name. The return after the switch covers a value outside
// the enumeration.
const char* ResourceFailureName(ResourceFailure failure) {
  switch (failure) {
    case ResourceFailure::FileNotFound:
      return "file_not_found";
    case ResourceFailure::Unreadable:
      return "unreadable";
    case ResourceFailure::InvalidJson:
      return "invalid_json";
    case ResourceFailure::WrongFormat:
      return "wrong_format";
    case ResourceFailure::WrongType:
      return "wrong_type";
    case ResourceFailure::MissingField:
      return "missing_field";
    case ResourceFailure::UnknownField:
      return "unknown_field";
    case ResourceFailure::BadValue:
      return "bad_value";
    case ResourceFailure::BadRange:
      return "bad_range";
    case ResourceFailure::UnknownType:
      return "unknown_type";
    case ResourceFailure::Duplicate:
      return "duplicate";
    case ResourceFailure::MissingLabel:
      return "missing_label";
    case ResourceFailure::UnknownId:
      return "unknown_id";
  }
  return "unknown";
}

ResourceResult<StringTable> LoadStringTable(const std::filesystem::path& path) {
  return Guarded<StringTable>(path, [&] { return ReadStringTable(path); });
}

ResourceResult<Description> LoadDescription(const std::filesystem::path& descriptionPath,
                                            const std::filesystem::path& labelsPath) {
  return Guarded<Description>(descriptionPath, [&]() -> ResourceResult<Description> {
    ResourceResult<Description> description = ReadDescriptionFile(descriptionPath);
    ResourceError error;
    // Labels are read only once the description itself is good, because they are checked against
    // its groups and parameters. If they fail, the half-labelled description is dropped and only
    // the error is returned.
    if (description && !ReadLabelsFile(labelsPath, *description.value, error)) {
      return {std::nullopt, error};
    }
    return description;
  });
}

ResourceResult<ResourceFolder> LoadResourceFolder(const std::filesystem::path& moduleFolder) {
  const std::filesystem::path res = moduleFolder / "res";
  return Guarded<ResourceFolder>(res, [&]() -> ResourceResult<ResourceFolder> {
    ResourceFolder folder;
    ResourceResult<StringTable> strings =
        LoadStringTable(res / "strings_en-US" / "c4d_strings.json");
    // The string table is mandatory: without it no description is looked at.
    if (!strings) return {std::nullopt, strings.error};
    folder.strings = std::move(*strings.value);

    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With ec, a folder that cannot be opened yields an empty range and no exception, so a module
    // without descriptions still loads.
    for (const auto& entry : std::filesystem::directory_iterator(res / "description", ec)) {
      // Subfolders and files with other extensions are passed over; the extension must match
      // exactly, including case.
      if (entry.is_regular_file(ec) && entry.path().extension() == ".json") {
        files.push_back(entry.path());
      }
    }
    // Directory order is the file system's; sort so every run lists the same descriptions.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
      // The labels file has the same file name as its description, in the parallel folder under
      // strings_en-US.
      ResourceResult<Description> description =
          LoadDescription(file, res / "strings_en-US" / "description" / file.filename());
      // One bad description fails the whole folder, so a caller never gets a list with some of its
      // descriptions left out.
      if (!description) return {std::nullopt, description.error};
      folder.descriptions.push_back(std::move(*description.value));
    }
    return {std::move(folder), {}};
  });
}

const std::string* FindString(const StringTable& table, int32_t id) {
  auto found = table.strings.find(id);
  // Points into the table, so the result is valid only as long as the table lives and keeps the
  // entry.
  return found == table.strings.end() ? nullptr : &found->second;
}

const Description* FindDescription(const ResourceFolder& folder, std::string_view name) {
  for (const Description& description : folder.descriptions) {
    if (description.name == name) return &description;
  }
  return nullptr;
}

// A linear scan; ReadParameters has refused repeated ids, so at most one parameter of a loaded
// description can match. The result points into the description's own list.
const ParameterDescription* FindParameter(const Description& description, int32_t id) {
  for (const ParameterDescription& parameter : description.parameters) {
    if (parameter.id == id) return &parameter;
  }
  return nullptr;
}

}  // namespace host
