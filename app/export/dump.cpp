// The dump.
#include "app/export/dump.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "host/ids.h"
#include "host/tags.h"

namespace app {
namespace {

// Buffers the output so that millions of numbers cost one write each.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) { buffer_.reserve(1 << 16); }
  // The last bytes reach the stream only here, so the stream's state tells whether the dump was
  // written only once the writer is gone.
  ~JsonWriter() { Flush(); }

  void Raw(std::string_view text) {
    buffer_ += text;
    // The check follows the append, so the buffer may pass the limit by the length of one text,
    // and a text is never split between two writes.
    if (buffer_.size() > (1 << 16)) Flush();
  }
  void Number(double value) {
    // These are caught first because std::to_chars would write them as bare words, which JSON does
    // not allow. NaN is asked for before the sign, as it compares false with 0 and would pass for
    // "-inf".
    if (!std::isfinite(value)) {
      Raw(std::isnan(value) ? "\"nan\"" : (value > 0 ? "\"inf\"" : "\"-inf\""));
      return;
    }
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    Raw(std::string_view(text, static_cast<size_t>(result.ptr - text)));
  }
  void Integer(int64_t value) { Raw(std::to_string(value)); }
  // The JSON library adds the quotes and escapes; it throws on text that is not valid UTF-8.
  void String(const std::string& text) { Raw(nlohmann::json(text).dump()); }
  void Vector(const host::Vector& v) {
    Raw("[");
    Number(v.x);
    Raw(",");
    Number(v.y);
    Raw(",");
    Number(v.z);
    Raw("]");
  }

 private:
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  std::ostream& out_;
  std::string buffer_;
};

void WritePolygonObject(const host::PolygonObject& mesh, JsonWriter& w) {
  w.Raw("{\"type\":\"polygon\",\"name\":");
  w.String(mesh.Name());
  w.Raw(",\"points\":[");
  for (int32_t i = 0; i < mesh.PointCount(); ++i) {
    if (i) w.Raw(",");
    w.Vector(mesh.Points()[i]);
  }
  w.Raw("],\"polygons\":[");
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    const host::Polygon& p = mesh.Polygons()[i];
    w.Raw(i ? ",[" : "[");
    w.Integer(p.a);
    w.Raw(",");
    w.Integer(p.b);
    w.Raw(",");
    w.Integer(p.c);
    w.Raw(",");
    w.Integer(p.d);
    w.Raw("]");
  }
  w.Raw("],\"uvw\":[");
  // Without the tag the loop below does not run and the list is written empty, so the key is there
  // for every mesh.
  const auto* uvw = static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  for (int32_t i = 0; uvw && i < uvw->Count(); ++i) {
    const host::UVWStruct& e = uvw->Entry(i);
    w.Raw(i ? ",[" : "[");
    w.Vector(e.a);
    w.Raw(",");
    w.Vector(e.b);
    w.Raw(",");
    w.Vector(e.c);
    w.Raw(",");
    w.Vector(e.d);
    w.Raw("]");
  }
  w.Raw("],\"phong\":");
  // A mesh without the tag gets null, which keeps it apart from one whose angle is 0.
  if (const host::BaseTag* phong = mesh.FindTag(host::TAG_PHONG)) {
    w.Raw("{\"angle\":");
    w.Number(phong->Data().GetFloat(host::PHONG_ANGLE));
    w.Raw("}");
  } else {
    w.Raw("null");
  }
  w.Raw("}");
}

// Takes every child that is not a polygon object, without looking at its type again. The source is
// written as a slot number, since a pointer would mean nothing to a reader of the dump.
void WriteInstance(const TreeOutput& tree, const host::BaseObject& instance, JsonWriter& w) {
  w.Raw("{\"type\":\"instance\",\"name\":");
  w.String(instance.Name());
  w.Raw(",\"source\":");
  w.Integer(LeafSlotOf(tree, &instance));
  w.Raw(",\"axes\":[");
  w.Vector(instance.Axes().v1);
  w.Raw(",");
  w.Vector(instance.Axes().v2);
  w.Raw(",");
  w.Vector(instance.Axes().v3);
  w.Raw("],\"position\":");
  w.Vector(instance.Position());
  w.Raw(",\"scale\":");
  w.Vector(instance.Scale());
  w.Raw("}");
}

// std::get_if matches the held type exactly, so a bool is not taken for an integer. A type added
// to host::Value needs a branch here, or its key would stand without a value.
void WriteValue(const host::Value& value, JsonWriter& w) {
  if (auto* i = std::get_if<int32_t>(&value))
    w.Integer(*i);
  else if (auto* d = std::get_if<double>(&value))
    w.Number(*d);
  else if (auto* b = std::get_if<bool>(&value))
    w.Raw(*b ? "true" : "false");
  else if (auto* s = std::get_if<std::string>(&value))
    w.String(*s);
  else if (auto* v = std::get_if<host::Vector>(&value))
    w.Vector(*v);
}

}  // namespace

void WriteDump(const TreeOutput& tree, const host::ParameterContainer& container,
               std::ostream& out) {
  JsonWriter w(out);
  w.Raw("{\"format\":\"sylvek-dump/1\",\"output\":");
  if (!tree.output) {
    w.Raw("null");
  } else {
    w.Raw("{\"type\":\"null\",\"children\":[");
    bool first = true;
    // The children are written in sibling order, with the comma before each but the first, so the
    // loop need not know which is the last.
    for (const host::BaseObject* o = tree.output->FirstChild(); o; o = o->Next()) {
      if (!first) w.Raw(",\n");
      first = false;
      if (o->Type() == host::OBJECT_POLYGON) {
        WritePolygonObject(static_cast<const host::PolygonObject&>(*o), w);
      } else {
        WriteInstance(tree, *o, w);
      }
    }
    w.Raw("]}");
  }
  w.Raw(",\n\"container\":{");
  bool first = true;
  for (const auto& [id, value] : container.Values()) {
    // JSON keys must be strings, so the quotes go around the integer id: 1000 becomes "1000".
    w.Raw(first ? "\"" : ",\"");
    first = false;
    w.Integer(id);
    w.Raw("\":");
    WriteValue(value, w);
  }
  w.Raw("}}\n");
}

}  // namespace app
