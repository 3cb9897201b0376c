// Fuzzes the scene reader, with the generator registered so that plug-in objects and their
// stream data are read too. A scene read holds only valid polygons and no deeper hierarchy
// than allowed; written and read again it has the same objects and writes the same text.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/check.h"
#include "host/ids.h"
#include "host/polygon.h"
#include "host/registry.h"
#include "host/scene_file.h"
#include "source/plugin/generator.h"

namespace {

// Called for every input, but the static registers just once and keeps the result. It has to run
// before the first read, or the reader would not know the plug-in's objects.
void RegisterGenerator() {
  static const bool registered = host::RegisterObjectPlugin(
      sylvek::PLUGIN_ID, "Sylvek", host::PLUGIN_GENERATOR, sylvek::CQuorvelPlugin::Allocate,
      sylvek::DESCRIPTION_NAME, nullptr, 0);
  FUZZ_CHECK(registered, "the generator could not be registered");
}

// Checks one object and its hierarchy; returns how many objects it holds.
size_t CheckObject(const host::BaseObject& object, int depth) {
  // Top-level objects come in at depth 1, so the limit counts levels, not steps below the top.
  // Checking before the descent also bounds this function's own recursion.
  FUZZ_CHECK(depth <= host::SCENE_MAX_DEPTH, "a hierarchy deeper than allowed was read");
  // Objects that are not meshes skip the polygon check, but they and their children are still
  // counted.
  if (const auto* mesh = dynamic_cast<const host::PolygonObject*>(&object)) {
    const int32_t points = mesh->PointCount();
    for (int32_t i = 0; i < mesh->PolygonCount(); ++i) {
      const host::Polygon& p = mesh->Polygons()[i];
      for (int32_t corner : {p.a, p.b, p.c, p.d}) {
        // All four corners are checked, whatever the shape of the face. A mesh without points can
        // therefore hold no polygons.
        FUZZ_CHECK(corner >= 0 && corner < points, "a polygon index outside the points");
      }
    }
  }
  // Starts with the object itself: one with two children, one of which has a child of its own,
  // gives 1 + 2 + 1 = 4.
  size_t count = 1;
  for (const host::BaseObject* child = object.FirstChild(); child; child = child->Next()) {
    // The walk follows the child and sibling links, so this confirms that the upward link agrees
    // with them.
    FUZZ_CHECK(child->Parent() == &object, "a child whose parent is another object");
    count += CheckObject(*child, depth + 1);
  }
  return count;
}

size_t CheckScene(const host::SceneObjects& objects) {
  size_t count = 0;
  for (const auto& object : objects) {
    // The null test comes first, as the parent is asked for through the pointer.
    FUZZ_CHECK(object && !object->Parent(), "a top-level object that is null or has a parent");
    count += CheckObject(*object, 1);
  }
  return count;
}

// The list only borrows the pointers for the call; `objects` goes on owning them.
std::string Write(const host::SceneObjects& objects) {
  std::vector<host::BaseObject*> list;
  for (const auto& object : objects) list.push_back(object.get());
  std::string text, error;
  FUZZ_CHECK(host::WriteSceneText(list, &text, &error), error.c_str());
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterGenerator();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  host::SceneLoad load = host::ReadSceneText(text, "fuzz.scene");
  if (const auto* error = std::get_if<host::SceneError>(&load)) {
    // "fuzz.scene:" has 11 characters, so a size above 12 asks for at least two more after the
    // colon.
    FUZZ_CHECK(error->message.starts_with("fuzz.scene:") && error->message.size() > 12,
               error->message.c_str());
    return 0;
  }
  // Refers into `load`, which has to outlive every use of `objects`.
  const host::SceneObjects& objects = std::get<host::SceneObjects>(load);
  const size_t count = CheckScene(objects);
  const std::string written = Write(objects);
  host::SceneLoad reload = host::ReadSceneText(written, "written.scene");
  if (const auto* error = std::get_if<host::SceneError>(&reload)) {
    // Always fails when reached: text the writer produced must be readable, and the reader's
    // message says why it was not.
    FUZZ_CHECK(false, error->message.c_str());
  }
  const host::SceneObjects& again = std::get<host::SceneObjects>(reload);
  // CheckScene repeats all its checks on the second reading, besides counting its objects.
  FUZZ_CHECK(CheckScene(again) == count, "the object count changed on a round trip");
  // Compares the two written texts and not the input, which may spell the same scene in another
  // way.
  FUZZ_CHECK(Write(again) == written, "the scene text changed on a round trip");
  return 0;
}
