// Saving and loading a scene as JSON.
#include "host/scene_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>

#include "host/base64.h"
#include "host/files.h"
#include "host/ids.h"
#include "host/json_error.h"
#include "host/operations.h"
#include "host/polygon.h"
#include "host/registry.h"
#include "host/stream.h"
#include "host/tags.h"

namespace host {
namespace {

// Ordered, so that members are written in the order a reader of the file expects them.
using Json = nlohmann::ordered_json;

// A place in the document: a chain of member names and array indices up to the root (the one
// without a parent), rendered only when an error needs it.
struct Where {
  // Points at another Where, usually on a caller's stack, so the parent must outlive every place
  // made from it.
  const Where* parent = nullptr;
  const char* key = nullptr;  // null for an array index
  // Counts only when key is null.
  size_t index = 0;

  // Stores the address of the Where it is called on. Calling it on a temporary works only within
  // the same full expression, which is why places that serve several statements are kept in named
  // locals such as pointsAt.
  Where Member(const char* name) const { return {this, name, 0}; }
  Where At(size_t i) const { return {this, nullptr, i}; }
};

// "objects[0].children[1].points[3]"; the middle of a very deep path is left out.
std::string Render(const Where& where) {
  // Collects the steps from the leaf up, then turns them round. The root has no parent and is not
  // collected, so it renders as an empty string.
  std::vector<const Where*> chain;
  for (const Where* w = &where; w->parent; w = w->parent) chain.push_back(w);
  std::reverse(chain.begin(), chain.end());
  // Up to 14 steps are shown in full. With 20 steps, 0 to 5 are printed, then "...", then 12 to
  // 19.
  constexpr size_t kHead = 6, kTail = 8;
  std::string out;
  bool afterGap = false;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain.size() > kHead + kTail && i == kHead) {
      out += "...";
      // Skips to the first step of the tail, which the code below prints in this same pass: with
      // 20 steps, i goes from 6 to 12.
      i = chain.size() - kTail;
      afterGap = true;
    }
    if (chain[i]->key) {
      // No dot at the very start, nor straight after the gap, where it would read as a fourth one.
      if (!out.empty() && !afterGap) out += '.';
      out += chain[i]->key;
    } else {
      out += "[" + std::to_string(chain[i]->index) + "]";
    }
    afterGap = false;
  }
  return out;
}

// Thrown inside this file only; the public functions turn it into an error message.
struct BadScene {
  std::string message;
};

// Being noreturn, it can end a function that returns a value, as ReadInt32 and ReadValue do. At
// the root the path is empty, so the reason stands alone without a leading colon.
[[noreturn]] void Fail(const Where& where, const std::string& reason) {
  const std::string at = Render(where);
  throw BadScene{at.empty() ? reason : at + ": " + reason};
}

// Callers may pass a null error when they do not want the text.
void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// ---- Writing ----

// JSON has no NaN or infinities, and the library would write them as null.
Json NumberJson(double value) {
  // Non-finite values become the strings "nan", "inf" and "-inf", the exact spellings ReadDouble
  // turns back into numbers.
  if (std::isfinite(value)) return value;
  return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
}

Json VectorJson(const Vector& v) {
  return Json::array({NumberJson(v.x), NumberJson(v.y), NumberJson(v.z)});
}

// The library refuses to write text that is not UTF-8; finding out here tells the user where.
const std::string& Utf8(const std::string& text, const Where& where) {
  // The dump is a trial run whose text is thrown away; it throws type_error on invalid UTF-8. The
  // reference returned is the argument itself, valid as long as the caller's string.
  try {
    (void)Json(text).dump();
  } catch (const Json::type_error&) {
    Fail(where, "not valid UTF-8");
  }
  return text;
}

Json ValueJson(const Value& value, const Where& where) {
  switch (TypeOf(value)) {
    case ValueType::Int32:
      return std::get<int32_t>(value);
    case ValueType::Float:
      return NumberJson(std::get<double>(value));
    case ValueType::Bool:
      return std::get<bool>(value);
    case ValueType::String:
      return Utf8(std::get<std::string>(value), where);
    case ValueType::Vector:
      return VectorJson(std::get<Vector>(value));
  }
  // Reached only if TypeOf gives something outside the five cases; ReadValue has no type that
  // accepts null.
  return nullptr;
}

Json ContainerJson(const ParameterContainer& container, const Where& where) {
  Json entries = Json::array();
  for (const auto& [id, value] : container.Values()) {
    // Taken before the push, so the current size is the index the new entry will have.
    const Where at = where.At(entries.size());
    entries.push_back(Json::object({{"id", id},
                                    {"type", TypeName(TypeOf(value))},
                                    {"value", ValueJson(value, at.Member("value"))}}));
  }
  return entries;
}

// A tag that is not a UVWTag yields an empty array rather than an error.
Json UVWJson(const BaseTag& tag) {
  Json entries = Json::array();
  if (const auto* uvw = dynamic_cast<const UVWTag*>(&tag)) {
    for (int32_t i = 0; i < uvw->Count(); ++i) {
      const UVWStruct& e = uvw->Entry(i);
      entries.push_back(
          Json::array({VectorJson(e.a), VectorJson(e.b), VectorJson(e.c), VectorJson(e.d)}));
    }
  }
  return entries;
}

// The phong tags, then the UVW tags: the only tag kinds the host has.
Json TagsJson(const BaseObject& object, const Where& where) {
  Json tags = Json::array();
  // Tags come out grouped by kind, so a phong tag that follows a UVW tag on the object is written
  // ahead of it.
  for (const int32_t type : {TAG_PHONG, TAG_UVW}) {
    // i counts within one kind and the loop stops at the first null, while the index in the file,
    // tags.size(), runs on across both kinds.
    for (int i = 0; const BaseTag* tag = object.FindTag(type, i); ++i) {
      const Where at = where.At(tags.size());
      Json out = Json::object(
          {{"type", type}, {"container", ContainerJson(tag->Data(), at.Member("container"))}});
      // ReadUVWTag requires this member, even when it is empty; phong tags go without it.
      if (type == TAG_UVW) out["uvw"] = UVWJson(*tag);
      tags.push_back(std::move(out));
    }
  }
  return tags;
}

// Both members are written even when the object is not a PolygonObject or has no points, because
// MakePolygonObject refuses a polygon object that lacks either.
void AddMesh(const BaseObject& object, Json* out) {
  Json points = Json::array(), polygons = Json::array();
  if (const auto* mesh = dynamic_cast<const PolygonObject*>(&object)) {
    for (int32_t i = 0; i < mesh->PointCount(); ++i)
      points.push_back(VectorJson(mesh->Points()[i]));
    for (int32_t i = 0; i < mesh->PolygonCount(); ++i) {
      const Polygon& p = mesh->Polygons()[i];
      polygons.push_back(Json::array({p.a, p.b, p.c, p.d}));
    }
  }
  (*out)["points"] = std::move(points);
  (*out)["polygons"] = std::move(polygons);
}

// The plug-in writes raw bytes into a memory stream. They are stored as base64 because a JSON
// string can hold only valid text, and ReadPluginData reverses the steps.
Json PluginDataJson(BaseObject* object, ObjectData* node, const Where& where) {
  FileStream stream;
  if (!node->Write(object, &stream)) Fail(where, "the plug-in could not write its data");
  return EncodeBase64(stream.Bytes());
}

Json ObjectJson(BaseObject* object, const Where& where, int depth) {
  // Top-level objects are at depth 1, so exactly SCENE_MAX_DEPTH levels pass. ReadObject applies
  // the same limit, so a hierarchy too deep to load is refused when saving. It also bounds the
  // recursion.
  if (depth > SCENE_MAX_DEPTH) {
    Fail(where, "the hierarchy is deeper than " + std::to_string(SCENE_MAX_DEPTH) + " levels");
  }
  Json out = Json::object();
  out["type"] = object->Type();
  out["name"] = Utf8(object->Name(), where.Member("name"));
  out["container"] = ContainerJson(object->Data(), where.Member("container"));
  // The matrix is split into axes and position; ReadTransform joins them again.
  const Matrix& axes = object->Axes();
  out["axes"] = Json::array({VectorJson(axes.v1), VectorJson(axes.v2), VectorJson(axes.v3)});
  out["position"] = VectorJson(object->Position());
  out["scale"] = VectorJson(object->Scale());
  if (object->Type() == OBJECT_POLYGON) AddMesh(*object, &out);
  out["tags"] = TagsJson(*object, where.Member("tags"));
  // Writing "data" marks the object as a plug-in object: MakeObject decides by the presence of
  // this member, not by the type number.
  if (ObjectData* node = object->NodeData()) {
    out["data"] = PluginDataJson(object, node, where.Member("data"));
  }
  // Kept in a local because the places of all the children point to it during the recursion.
  const Where childrenAt = where.Member("children");
  Json children = Json::array();
  for (BaseObject* child = object->FirstChild(); child; child = child->Next()) {
    children.push_back(ObjectJson(child, childrenAt.At(children.size()), depth + 1));
  }
  out["children"] = std::move(children);
  return out;
}

// The length of `value` written compactly, counted only until it passes `budget`.
size_t CompactLength(const Json& value, size_t budget) {
  // A scalar is measured in full, whatever the budget; only arrays and objects stop early.
  if (!value.is_structured()) return value.dump().size();
  // Two for the brackets. Each element then adds one for a comma, the last one too, so the result
  // can be one too high: [1,2,3] counts as 2 + 3 * 2 = 8 but takes 7 characters.
  size_t length = 2;
  for (auto it = value.begin(); it != value.end() && length <= budget; ++it) {
    // Three more for the two quotes and the colon. Characters that need escaping in the name are
    // not allowed for, so this is an estimate.
    if (value.is_object()) length += it.key().size() + 3;
    // The nested call gets only what is left of the budget, so a huge subtree is abandoned soon
    // after it stops fitting. The test keeps the unsigned subtraction from wrapping.
    length += CompactLength(*it, budget > length ? budget - length : 0) + 1;
  }
  return length;
}

// Like dump(2), but a value whose compact form fits the line (after `prefix` characters of its
// member name) stays on one line, so that a point or a container entry is one line and a syntax
// error's line number means something.
void Print(const Json& value, size_t indent, size_t prefix, std::string* out) {
  constexpr size_t kWidth = 100, kMaxIndent = 40;
  // At indent 4, after the 10 characters of "points" with its quotes, colon and space, 86 remain.
  // The test avoids an unsigned wrap when nothing remains.
  const size_t budget = kWidth > indent + prefix ? kWidth - indent - prefix : 0;
  // Scalars and empty containers stay on one line even when too wide, since there is nothing to
  // break them at.
  if (!value.is_structured() || value.empty() || CompactLength(value, budget) <= budget) {
    *out += value.dump();
    return;
  }
  // Beyond 40 columns the indent stops growing, so deep hierarchies do not fill the file with
  // spaces or use up the whole line width.
  const size_t inner = std::min(indent + 2, kMaxIndent);
  *out += value.is_object() ? "{\n" : "[\n";
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it != value.begin()) *out += ",\n";
    out->append(inner, ' ');
    // Dumping the name as a JSON string adds the quotes and any escapes. Array elements get an
    // empty key, hence a prefix of 0.
    const std::string key = value.is_object() ? Json(it.key()).dump() + ": " : "";
    *out += key;
    Print(*it, inner, key.size(), out);
  }
  *out += '\n';
  // The closing bracket returns to the caller's indent. The opening one was not indented here, as
  // the caller had already written the spaces and the name before it.
  out->append(indent, ' ');
  *out += value.is_object() ? '}' : ']';
}

// ---- Reading ----

const Json& RequireObject(const Json& value, const Where& where) {
  // Returns its argument, so that the check can wrap an expression.
  if (!value.is_object()) Fail(where, "expected an object");
  return value;
}

// A member of `object`, which RequireObject has checked.
const Json& Member(const Json& object, const char* key, const Where& where) {
  auto it = object.find(key);
  // The error names the enclosing object, since the absent member has no place of its own.
  if (it == object.end()) Fail(where, std::string("missing \"") + key + "\"");
  return *it;
}

const Json& ReadArray(const Json& value, const Where& where) {
  if (!value.is_array()) Fail(where, "expected an array");
  // Callers cast the size to int32_t for tag entries, points and polygons; this bound means the
  // cast cannot change it.
  if (value.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    Fail(where, "more than 2147483647 entries");
  }
  return value;
}

int32_t ReadInt32(const Json& value, const Where& where) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
  // as well, so they are tested first. Read as int64_t, 18446744073709551615 would turn into -1
  // and pass the range check.
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() <= static_cast<uint64_t>(kMax)) return value.get<int32_t>();
  } else if (value.is_number_integer()) {
    // Only negative numbers reach this branch from parsed text. A number written with a fraction,
    // such as 5.0, matches neither branch and is refused.
    const auto number = value.get<int64_t>();
    if (number >= kMin && number <= kMax) return static_cast<int32_t>(number);
  }
  Fail(where, "expected a whole number from -2147483648 to 2147483647");
}

double ReadDouble(const Json& value, const Where& where) {
  // Whole numbers are accepted too: 1 reads as 1.0.
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
  }
  Fail(where, "expected a number or \"nan\", \"inf\", \"-inf\"");
}

Vector ReadVector(const Json& value, const Where& where) {
  if (!value.is_array() || value.size() != 3) Fail(where, "expected 3 numbers");
  // Braces evaluate from left to right, so the first bad component is the one reported.
  return {ReadDouble(value[0], where.At(0)), ReadDouble(value[1], where.At(1)),
          ReadDouble(value[2], where.At(2))};
}

// The reference points into the document and is valid only while that exists.
const std::string& ReadString(const Json& value, const Where& where) {
  if (!value.is_string()) Fail(where, "expected a string");
  return value.get_ref<const std::string&>();
}

// The type name decides, not the look of the value: 3 under "float" becomes the double 3.0, while
// 3.0 under "int32" is refused.
Value ReadValue(const Json& entry, const Where& where) {
  const Where typeAt = where.Member("type"), valueAt = where.Member("value");
  const std::string& type = ReadString(Member(entry, "type", where), typeAt);
  const Json& value = Member(entry, "value", where);
  if (type == TypeName(ValueType::Int32)) return ReadInt32(value, valueAt);
  if (type == TypeName(ValueType::Float)) return ReadDouble(value, valueAt);
  if (type == TypeName(ValueType::String)) return ReadString(value, valueAt);
  if (type == TypeName(ValueType::Vector)) return ReadVector(value, valueAt);
  if (type == TypeName(ValueType::Bool)) {
    if (!value.is_boolean()) Fail(valueAt, "expected true or false");
    // Names the bool alternative outright, so the choice does not rest on how bool converts to the
    // numeric ones.
    return Value(std::in_place_type<bool>, value.get<bool>());
  }
  Fail(typeAt,
       "unknown value type \"" + type + "\"; expected int32, float, bool, string or vector");
}

ParameterContainer ReadContainer(const Json& value, const Where& where) {
  const Json& entries = ReadArray(value, where);
  ParameterContainer container;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Where at = where.At(i);
    const Json& entry = RequireObject(entries[i], at);
    const int32_t id = ReadInt32(Member(entry, "id", at), at.Member("id"));
    // A repeated id is refused instead of letting one of the two values win unnoticed.
    if (container.Has(id)) Fail(at.Member("id"), "id " + std::to_string(id) + " appears twice");
    container.Set(id, ReadValue(entry, at));
  }
  return container;
}

// Replaces every value of `target` by those of `source`.
void ReplaceValues(const ParameterContainer& source, ParameterContainer* target) {
  // Without the clear, values the target started with would survive wherever the source has no
  // such id.
  target->Clear();
  for (const auto& [id, value] : source.Values()) target->Set(id, value);
}

UVWStruct ReadUVW(const Json& value, const Where& where) {
  if (!value.is_array() || value.size() != 4)
    Fail(where, "expected 4 vectors (corners a, b, c, d)");
  return {ReadVector(value[0], where.At(0)), ReadVector(value[1], where.At(1)),
          ReadVector(value[2], where.At(2)), ReadVector(value[3], where.At(3))};
}

BaseTag* ReadUVWTag(const Json& tag, const Where& where, BaseObject* object) {
  const Where at = where.Member("uvw");
  const Json& entries = ReadArray(Member(tag, "uvw", where), at);
  const auto count = static_cast<int32_t>(entries.size());
  // The tag is attached at its final size before any entry is read. If an entry then fails, the
  // partly filled tag stays with the object, which the exception discards.
  BaseTag* made = AttachVariableTag(object, TAG_UVW, count);
  if (!made) Fail(at, "out of memory for " + std::to_string(count) + " UVW entries");
  const UVWHandle handle = UVWWriteHandle(made);
  for (int32_t i = 0; i < count; ++i) SetUVW(handle, i, ReadUVW(entries[i], at.At(i)));
  return made;
}

void ReadTags(const Json& value, const Where& where, BaseObject* object) {
  const Json& tags = ReadArray(value, where);
  for (size_t i = 0; i < tags.size(); ++i) {
    const Where at = where.At(i);
    const Json& tag = RequireObject(tags[i], at);
    const int32_t type = ReadInt32(Member(tag, "type", at), at.Member("type"));
    // Read into a local first, because the tag that will receive the values does not exist until
    // its type has been checked.
    const ParameterContainer data =
        ReadContainer(Member(tag, "container", at), at.Member("container"));
    BaseTag* made = nullptr;
    if (type == TAG_UVW) {
      made = ReadUVWTag(tag, at, object);
    } else if (type == TAG_PHONG) {
      made = object->AttachTag(std::make_unique<BaseTag>(TAG_PHONG));
    } else {
      Fail(at.Member("type"),
           "unknown tag type " + std::to_string(type) + "; expected 5612 (phong) or 5671 (UVW)");
    }
    ReplaceValues(data, &made->Data());
  }
}

Polygon ReadPolygon(const Json& value, int32_t pointCount, const Where& where) {
  if (!value.is_array() || value.size() != 4) Fail(where, "expected 4 point indices");
  int32_t corners[4];
  for (size_t k = 0; k < 4; ++k) {
    corners[k] = ReadInt32(value[k], where.At(k));
    // With 8 points the valid indices are 0 to 7. Checking here keeps indices that point outside
    // the point array out of the mesh. Repeated corners are accepted.
    if (corners[k] < 0 || corners[k] >= pointCount) {
      Fail(where.At(k), "point index " + std::to_string(corners[k]) + " is outside the " +
                            std::to_string(pointCount) + " points");
    }
  }
  return {corners[0], corners[1], corners[2], corners[3]};
}

std::unique_ptr<BaseObject> MakePolygonObject(const Json& json, const Where& where) {
  const Where pointsAt = where.Member("points"), polygonsAt = where.Member("polygons");
  // Both arrays are fetched before anything is allocated, because the mesh is made with both
  // counts at once.
  const Json& points = ReadArray(Member(json, "points", where), pointsAt);
  const Json& polygons = ReadArray(Member(json, "polygons", where), polygonsAt);
  const auto pointCount = static_cast<int32_t>(points.size());
  const auto polygonCount = static_cast<int32_t>(polygons.size());
  std::unique_ptr<PolygonObject> mesh(AllocatePolygonObject(pointCount, polygonCount));
  if (!mesh) {
    Fail(where, "out of memory for " + std::to_string(pointCount) + " points and " +
                    std::to_string(polygonCount) + " polygons");
  }
  for (int32_t i = 0; i < pointCount; ++i)
    mesh->Points()[i] = ReadVector(points[i], pointsAt.At(i));
  // Polygons only need the number of points, so an index may refer to any point in the list.
  for (int32_t i = 0; i < polygonCount; ++i) {
    mesh->Polygons()[i] = ReadPolygon(polygons[i], pointCount, polygonsAt.At(i));
  }
  return mesh;
}

std::unique_ptr<BaseObject> MakePluginObject(int32_t type, const Where& where) {
  // Looked up first so that a missing module gets its own message, apart from a plug-in that
  // exists but fails to make an object.
  if (!FindObjectPlugin(type)) {
    Fail(where.Member("type"),
         "unknown plug-in type " + std::to_string(type) + " (no loaded module registers it)");
  }
  std::unique_ptr<BaseObject> object(CreatePluginObject(type));
  if (!object) {
    Fail(where, "an object of plug-in type " + std::to_string(type) +
                    " could not be made (out of memory, or it refused to initialise)");
  }
  return object;
}

std::unique_ptr<BaseObject> MakeObject(const Json& json, int32_t type, const Where& where) {
  const bool plugin = json.contains("data");
  const bool mesh = json.contains("points") || json.contains("polygons");
  // A mesh member on another type, or beside "data", is an error rather than ignored. A polygon
  // object with neither mesh member passes here and fails in MakePolygonObject with a missing
  // "points".
  if (mesh && (plugin || type != OBJECT_POLYGON)) {
    Fail(where, "only polygon objects (type 5100) have \"points\" and \"polygons\"");
  }
  if (plugin) return MakePluginObject(type, where);
  if (type == OBJECT_POLYGON) return MakePolygonObject(json, where);
  std::unique_ptr<BaseObject> object(AllocateObject(type));
  if (!object) Fail(where, "out of memory");
  return object;
}

void ReadPluginData(const Json& value, const Where& where, BaseObject* object) {
  std::vector<uint8_t> bytes;
  std::string why;
  // The decoder's own reason is passed on in the message.
  if (!DecodeBase64(ReadString(value, where), &bytes, &why))
    Fail(where, "not valid base64: " + why);
  FileStream stream(std::move(bytes));
  ObjectData* node = object->NodeData();
  // An object without plug-in data counts as a failed read, so the saved bytes are never dropped
  // silently.
  if (!node || !node->Read(object, &stream, 0)) Fail(where, "the plug-in could not read its data");
}

void ReadTransform(const Json& json, const Where& where, BaseObject* object) {
  const Where axesAt = where.Member("axes");
  const Json& axes = Member(json, "axes", where);
  if (!axes.is_array() || axes.size() != 3) Fail(axesAt, "expected 3 vectors (axes x, y, z)");
  Matrix matrix;
  matrix.v1 = ReadVector(axes[0], axesAt.At(0));
  matrix.v2 = ReadVector(axes[1], axesAt.At(1));
  matrix.v3 = ReadVector(axes[2], axesAt.At(2));
  // Position becomes the offset of the matrix, so axes and position are applied in a single
  // SetMatrix call.
  matrix.offset = ReadVector(Member(json, "position", where), where.Member("position"));
  object->SetMatrix(matrix);
  object->SetScale(ReadVector(Member(json, "scale", where), where.Member("scale")));
}

// The type is read first because it helps choose how the object is made; the rest is then filled
// in on that object. The unique_ptr frees the unfinished object if any step throws.
std::unique_ptr<BaseObject> ReadObject(const Json& value, const Where& where, int depth) {
  if (depth > SCENE_MAX_DEPTH) {
    Fail(where, "the hierarchy is deeper than " + std::to_string(SCENE_MAX_DEPTH) + " levels");
  }
  const Json& json = RequireObject(value, where);
  const int32_t type = ReadInt32(Member(json, "type", where), where.Member("type"));
  std::unique_ptr<BaseObject> object = MakeObject(json, type, where);
  object->SetName(ReadString(Member(json, "name", where), where.Member("name")));
  // A plug-in object's own initial values give way to the saved ones before its data reads.
  ReplaceValues(ReadContainer(Member(json, "container", where), where.Member("container")),
                &object->Data());
  if (object->NodeData()) {
    ReadPluginData(Member(json, "data", where), where.Member("data"), object.get());
  }
  ReadTransform(json, where, object.get());
  ReadTags(Member(json, "tags", where), where.Member("tags"), object.get());
  const Where childrenAt = where.Member("children");
  const Json& children = ReadArray(Member(json, "children", where), childrenAt);
  for (size_t i = 0; i < children.size(); ++i) {
    // The child is complete, with its own descendants, before release() hands it to the parent. If
    // reading it throws, it was never inserted and its own unique_ptr frees it.
    ReadObject(children[i], childrenAt.At(i), depth + 1).release()->InsertUnder(object.get());
  }
  return object;
}

SceneObjects ReadDocument(const Json& document) {
  const Where root;
  if (!document.is_object()) Fail(root, "expected a JSON object with \"format\" and \"objects\"");
  const Json& format = Member(document, "format", root);
  // Checked before the objects, so a file of another format is reported as such and not as a
  // missing or odd member further in.
  if (!format.is_string() || format.get_ref<const std::string&>() != SCENE_FORMAT) {
    std::string found = format.dump();
    // The value found may be any JSON, even a large array, so the message shows at most its first
    // 40 characters.
    if (found.size() > 40) found = found.substr(0, 40) + "...";
    Fail(root.Member("format"), std::string("expected \"") + SCENE_FORMAT + "\", found " + found);
  }
  const Where listAt = root.Member("objects");
  const Json& list = ReadArray(Member(document, "objects", root), listAt);
  SceneObjects objects;
  objects.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) objects.push_back(ReadObject(list[i], listAt.At(i), 1));
  return objects;
}

}  // namespace

// Builds the whole text in a local and moves it to the caller last, so *text is unchanged on
// failure. BadScene and bad_alloc become a message and false; other exceptions pass through.
bool WriteSceneText(const std::vector<BaseObject*>& objects, std::string* text,
                    std::string* error) {
  try {
    const Where root;
    const Where listAt = root.Member("objects");
    Json list = Json::array();
    for (BaseObject* object : objects) {
      const Where at = listAt.At(list.size());
      // Refused with its index, as ObjectJson would dereference it at once.
      if (!object) Fail(at, "no object (a null pointer)");
      list.push_back(ObjectJson(object, at, 1));
    }
    const Json document = Json::object({{"format", SCENE_FORMAT}, {"objects", std::move(list)}});
    std::string out;
    Print(document, 0, 0, &out);
    out += '\n';
    *text = std::move(out);
    return true;
  } catch (const BadScene& bad) {
    SetError(error, bad.message);
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory");
  }
  return false;
}

SceneLoad ReadSceneText(std::string_view text, const std::string& origin) {
  try {
    Json document;
    // parse_error covers malformed text, out_of_range a number too large for a double, such as
    // 1e999. JsonErrorMessage gets the text as well as the origin, so its result is returned
    // without the prefix added below.
    try {
      document = Json::parse(text);
    } catch (const Json::parse_error& e) {
      return SceneError{JsonErrorMessage(origin, text, e)};
    } catch (const Json::out_of_range& e) {
      return SceneError{JsonErrorMessage(origin, text, e)};
    }
    return ReadDocument(document);
  } catch (const BadScene& bad) {
    // Places from Fail are paths within the document, so the origin is put in front here.
    return SceneError{origin + ": " + bad.message};
  } catch (const std::bad_alloc&) {
    return SceneError{origin + ": out of memory"};
  }
}

bool SaveScene(const std::filesystem::path& path, const std::vector<BaseObject*>& objects,
               std::string* error) {
  std::string text, reason;
  // The text is complete before the file is touched, so a scene that cannot be written out leaves
  // an existing file as it was. Both steps report through the same reason.
  if (!WriteSceneText(objects, &text, &reason) || !WriteFileAtomically(path, text, &reason)) {
    SetError(error, path.string() + ": " + reason);
    return false;
  }
  return true;
}

SceneLoad LoadScene(const std::filesystem::path& path) {
  std::string text, reason;
  // The path goes in front here for a read error; for errors in the content it is passed on as the
  // origin, so both kinds begin with it.
  if (!ReadFile(path, &text, &reason)) return SceneError{path.string() + ": " + reason};
  return ReadSceneText(text, path.string());
}

}  // namespace host
