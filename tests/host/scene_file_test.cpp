// Tests of scene files: round trips of a hierarchy and of a plug-in object, damaged inputs,
// and saves that cannot be made.
#include "host/scene_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/memory.h"
#include "host/operations.h"
#include "host/registry.h"
#include "host/stream.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- A tiny plug-in type whose data is one string ----

constexpr int32_t NOTE_PLUGIN = 990001;
constexpr int32_t NOTE_INITIAL_ID = 7;  // set by Initialise, so a load must replace it

struct NoteData : ObjectData {
  static inline int live = 0;  // lets a test see that a failed load freed what it made
  std::string note = "fresh";
  // Stays -1 until Read runs; the round trip expects 0 here.
  int32_t readLevel = -1;

  NoteData() { ++live; }
  ~NoteData() override { --live; }
  bool Initialise(BaseObject* object) override {
    object->Data().SetInt32(NOTE_INITIAL_ID, 42);
    return true;
  }
  // Write and Read must stay a matching pair of one string. Read passes on a failure of
  // ReadString, which the case "data the plug-in cannot read" relies on.
  bool Write(BaseObject*, FileStream* stream) override { return stream->WriteString(note); }
  bool Read(BaseObject*, FileStream* stream, int32_t level) override {
    readLevel = level;
    return stream->ReadString(&note);
  }
};

ObjectData* AllocateNote() {
  // The object is built in place in memory from the host's allocator, and null stands for a failed
  // allocation. Its destructor has to run when it is freed, or live would stay too high.
  void* memory = AllocateMemory(sizeof(NoteData));
  return memory ? new (memory) NoteData : nullptr;
}

std::unique_ptr<BaseObject> MakeNote(const std::string& note) {
  if (!FindObjectPlugin(NOTE_PLUGIN)) {
    EXPECT_TRUE(RegisterObjectPlugin(NOTE_PLUGIN, "Note", 0, AllocateNote, "", nullptr, 0));
  }
  std::unique_ptr<BaseObject> object(CreatePluginObject(NOTE_PLUGIN));
  static_cast<NoteData*>(object->NodeData())->note = note;
  return object;
}

// ---- A scene with every kind of value ----

std::unique_ptr<BaseObject> MakeTree() {
  // The damage cases address this scene by position, so its order matters: ids 1 to 15 have no
  // gaps, which puts id 7 at container[6] and id 11 at container[10]; the mesh is children[0], and
  // the grandchild is children[1].children[0]. Adding a value or an object in between moves those
  // paths.
  std::unique_ptr<BaseObject> tree(AllocateObject(OBJECT_NULL));
  tree->SetName("Tree \xE2\x9C\x93 \"quoted\"\n");
  ParameterContainer& data = tree->Data();
  data.SetInt32(1, std::numeric_limits<int32_t>::min());
  data.SetInt32(2, std::numeric_limits<int32_t>::max());
  // The floats are ones a text format loses easily: 0.1 and 1.0 / 3.0 have no exact binary form
  // and need enough digits, -0.0 differs from 0.0 by its sign alone, and NaN and the infinities
  // have no JSON number at all.
  data.SetFloat(3, 0.1);
  data.SetFloat(4, -0.0);
  data.SetFloat(5, std::numeric_limits<double>::denorm_min());
  data.SetFloat(6, std::numeric_limits<double>::max());
  data.SetFloat(7, kNaN);
  data.SetFloat(8, kInf);
  data.SetFloat(9, -kInf);
  data.SetFloat(10, 1.0 / 3.0);
  data.SetBool(11, true);
  data.SetBool(12, false);
  data.SetString(13, "");
  data.SetString(14, "bark \\ \xC3\xBC");
  data.SetVector(15, {1e-300, -2.5, kNaN});
  tree->SetMatrix({{1, 2, 3}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
  tree->SetScale({2, 0.5, -kInf});

  PolygonObject* mesh = AllocatePolygonObject(5, 2);
  mesh->SetName("trunk");
  // Inexact values again: point 3 has x = 3 * 0.1, which is 0.30000000000000004 and not 0.3, so
  // rounding in the file would show.
  for (int32_t i = 0; i < 5; ++i) mesh->Points()[i] = {i * 0.1, -i / 7.0, i * 1e10};
  mesh->Polygons()[0] = {0, 1, 2, 3};
  // A polygon has four indices, and a triangle repeats its third, here 4. With 5 points, 4 is also
  // the highest index allowed.
  mesh->Polygons()[1] = {2, 3, 4, 4};
  // Two entries, one for each polygon. The damage cases reach this tag as tags[1] of the mesh,
  // although it is attached before SetPhong runs.
  UVWHandle uvw = UVWWriteHandle(AttachVariableTag(mesh, TAG_UVW, 2));
  SetUVW(uvw, 0, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  SetUVW(uvw, 1, {{0.25, 0.5, 0}, {0.75, 0.5, 0}, {0.5, 1.0 / 3.0, 0}, {0.5, 1.0 / 3.0, 0}});
  SetPhong(mesh, true, true, 0.6981317007977318);
  mesh->SetPosition({0, 1.5, 0});
  // The raw pointers need no delete here: an inserted object belongs to its parent.
  mesh->InsertUnder(tree.get());

  BaseObject* empty = AllocateObject(OBJECT_NULL);
  empty->SetName("second");
  empty->InsertUnder(tree.get());
  BaseObject* grandchild = AllocateObject(OBJECT_NULL);
  grandchild->SetName("grandchild");
  grandchild->InsertUnder(empty);
  return tree;
}

bool SameBits(double a, double b) {
  // Any NaN matches any other, whatever its payload, while other values must agree in every bit,
  // so -0.0 and 0.0 differ although == calls them equal. If only b is NaN, the bits differ and the
  // result is false.
  return std::isnan(a) ? std::isnan(b) : std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool SameBits(const Vector& a, const Vector& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

bool SameValue(const Value& a, const Value& b) {
  // Checked first because std::get would throw on the other type. It also keeps the int32 1 and
  // the bool true apart.
  if (a.index() != b.index()) return false;
  if (auto* d = std::get_if<double>(&a)) return SameBits(*d, std::get<double>(b));
  if (auto* v = std::get_if<Vector>(&a)) return SameBits(*v, std::get<Vector>(b));
  return a == b;
}

void ExpectSameContainer(const ParameterContainer& a, const ParameterContainer& b,
                         const std::string& where) {
  // Equal sizes let the loop test only ia against its end. A failed ASSERT returns from this
  // helper only; the caller carries on.
  ASSERT_EQ(a.Values().size(), b.Values().size()) << where;
  for (auto ia = a.Values().begin(), ib = b.Values().begin(); ia != a.Values().end(); ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first) << where;
    EXPECT_TRUE(SameValue(ia->second, ib->second)) << where << " id " << ia->first;
  }
}

void ExpectSameObject(const BaseObject& a, const BaseObject& b, const std::string& where) {
  EXPECT_EQ(a.Type(), b.Type()) << where;
  EXPECT_EQ(a.Name(), b.Name()) << where;
  ExpectSameContainer(a.Data(), b.Data(), where);
  EXPECT_TRUE(SameBits(a.Axes().v1, b.Axes().v1) && SameBits(a.Axes().v2, b.Axes().v2) &&
              SameBits(a.Axes().v3, b.Axes().v3))
      << where;
  EXPECT_TRUE(SameBits(a.Position(), b.Position())) << where;
  EXPECT_TRUE(SameBits(a.Scale(), b.Scale())) << where;
  for (int32_t type : {TAG_PHONG, TAG_UVW}) {
    // Goes on while either object has an i-th tag, so a surplus tag on either side fails the
    // ASSERT rather than being skipped. Tags of other types are not compared.
    for (int i = 0; a.FindTag(type, i) || b.FindTag(type, i); ++i) {
      const BaseTag* ta = a.FindTag(type, i);
      const BaseTag* tb = b.FindTag(type, i);
      ASSERT_TRUE(ta && tb) << where << " tag " << type;
      ExpectSameContainer(ta->Data(), tb->Data(), where + " tag");
      if (type != TAG_UVW) continue;
      const auto& ua = static_cast<const UVWTag&>(*ta);
      const auto& ub = static_cast<const UVWTag&>(*tb);
      ASSERT_EQ(ua.Count(), ub.Count()) << where;
      for (int32_t k = 0; k < ua.Count(); ++k) EXPECT_EQ(ua.Entry(k), ub.Entry(k)) << where;
    }
  }
  if (a.Type() == OBJECT_POLYGON) {
    const auto& ma = static_cast<const PolygonObject&>(a);
    const auto& mb = static_cast<const PolygonObject&>(b);
    ASSERT_EQ(ma.PointCount(), mb.PointCount()) << where;
    ASSERT_EQ(ma.PolygonCount(), mb.PolygonCount()) << where;
    for (int32_t i = 0; i < ma.PointCount(); ++i) {
      EXPECT_TRUE(SameBits(ma.Points()[i], mb.Points()[i])) << where;
    }
    for (int32_t i = 0; i < ma.PolygonCount(); ++i) {
      EXPECT_EQ(ma.Polygons()[i], mb.Polygons()[i]) << where;
    }
  }
  const BaseObject* ca = a.FirstChild();
  const BaseObject* cb = b.FirstChild();
  // As with the tags, a missing child on either side fails before its null pointer is used. The
  // path grows in the style of the reader's messages, for example
  // objects[0].children[1].children[0].
  for (int i = 0; ca || cb; ++i, ca = ca->Next(), cb = cb->Next()) {
    ASSERT_TRUE(ca && cb) << where << " child " << i;
    ExpectSameObject(*ca, *cb, where + ".children[" + std::to_string(i) + "]");
  }
}

// A folder of its own for each test, removed afterwards.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("sylvek-document-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // FailedSavesLeaveNoFile takes write permission from a folder, and a folder without it can
    // block the removal of its contents, so permissions are given back first. The loop handles a
    // folder before the iterator enters it, which happens on the increment.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      if (entry.is_directory()) fs::permissions(entry, fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

// An error becomes a test failure with its message, and the result is an empty list. The test
// itself continues, so callers check the size before they index.
SceneObjects Loaded(SceneLoad load) {
  if (auto* error = std::get_if<SceneError>(&load)) ADD_FAILURE() << error->message;
  auto* objects = std::get_if<SceneObjects>(&load);
  return objects ? std::move(*objects) : SceneObjects{};
}

TEST_F(DocumentTest, HierarchyRoundTripsBitForBit) {
  auto tree = MakeTree();
  const fs::path path = folder_ / "scene.json";
  std::string error;
  ASSERT_TRUE(SaveScene(path, {tree.get()}, &error)) << error;
  SceneObjects loaded = Loaded(LoadScene(path));
  ASSERT_EQ(loaded.size(), 1u);
  ExpectSameObject(*tree, *loaded[0], "objects[0]");
  EXPECT_TRUE(std::isnan(loaded[0]->Data().GetFloat(7)));
  EXPECT_TRUE(std::signbit(loaded[0]->Data().GetFloat(4)));

  // Writing the loaded scene again gives the same text.
  std::string first, second;
  ASSERT_TRUE(WriteSceneText({tree.get()}, &first, &error));
  ASSERT_TRUE(WriteSceneText({loaded[0].get()}, &second, &error));
  EXPECT_EQ(first, second);
  // One entry in the folder: the save left no temporary or backup file beside scene.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(DocumentTest, PluginObjectRoundTripsItsDataAndContainer) {
  auto note = MakeNote("grow slowly \xE2\x98\x83");
  // Removes the value Initialise put at NOTE_INITIAL_ID, so the saved container lacks it. If the
  // loaded object had it, loading would have merged into the initial values.
  note->Data().Clear();
  note->Data().SetFloat(1, 0.25);
  note->Data().SetString(2, "oak");
  auto child = MakeNote("inner");
  // The parent takes ownership, hence release(); a unique_ptr still holding the child would free
  // it a second time.
  child.release()->InsertUnder(note.get());
  const fs::path path = folder_ / "scene.json";
  std::string error;
  ASSERT_TRUE(SaveScene(path, {note.get()}, &error)) << error;

  SceneObjects loaded = Loaded(LoadScene(path));
  ASSERT_EQ(loaded.size(), 1u);
  ExpectSameObject(*note, *loaded[0], "objects[0]");
  EXPECT_FALSE(loaded[0]->Data().Has(NOTE_INITIAL_ID));  // replaced, not merged
  auto* data = static_cast<NoteData*>(loaded[0]->NodeData());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->note, "grow slowly \xE2\x98\x83");
  EXPECT_EQ(data->readLevel, 0);
  auto* childData = static_cast<NoteData*>(loaded[0]->FirstChild()->NodeData());
  EXPECT_EQ(childData->note, "inner");
}

// The deepest hierarchy saves and loads; one level more is refused both ways.
TEST_F(DocumentTest, HierarchyDepthIsLimited) {
  std::unique_ptr<BaseObject> root(AllocateObject(OBJECT_NULL));
  BaseObject* deepest = root.get();
  // The root is level 1 and the loop adds SCENE_MAX_DEPTH - 1 children: with the 1000 levels the
  // message names, depth runs from 1 to 999 and the chain is exactly 1000 deep.
  for (int depth = 1; depth < SCENE_MAX_DEPTH; ++depth) {
    BaseObject* child = AllocateObject(OBJECT_NULL);
    child->InsertUnder(deepest);
    deepest = child;
  }
  std::string text, error;
  ASSERT_TRUE(WriteSceneText({root.get()}, &text, &error)) << error;
  EXPECT_EQ(Loaded(ReadSceneText(text, "deep.json")).size(), 1u);

  // Level 1001, refused here by the writer. The reader's refusal is the case "too deep" in
  // DamagedInputsAreRefused, which has to build its text as JSON because WriteSceneText refuses
  // such a hierarchy.
  AllocateObject(OBJECT_NULL)->InsertUnder(deepest);
  EXPECT_FALSE(WriteSceneText({root.get()}, &text, &error));
  EXPECT_NE(error.find("deeper than 1000 levels"), std::string::npos) << error;
}

// A valid scene text: a plug-in object, the tree, another plug-in object.
std::string ValidText() {
  // The damage cases count on this order: the tree is objects[1] and the second note objects[2].
  // Both follow the first note in the text, so a load that fails in them and leaks that note shows
  // in NoteData::live.
  auto first = MakeNote("first");
  auto tree = MakeTree();
  auto last = MakeNote("last");
  std::string text, error;
  EXPECT_TRUE(WriteSceneText({first.get(), tree.get(), last.get()}, &text, &error)) << error;
  return text;
}

// "scene.json:<line>:<column>: not valid JSON: ..."
bool IsSyntaxError(const std::string& message) {
  // For "scene.json:3:14: not valid JSON: " at starts at 11, the digits end at 12 and then at 15,
  // and at finishes at 16, where the 17 characters of " not valid JSON: " must follow.
  size_t at = std::string("scene.json:").size();
  if (message.rfind("scene.json:", 0) != 0) return false;
  for (int number = 0; number < 2; ++number) {  // the line, then the column
    const size_t digits = message.find_first_not_of("0123456789", at);
    if (digits == at || digits == std::string::npos || message[digits] != ':') return false;
    at = digits + 1;
  }
  return message.compare(at, 17, " not valid JSON: ") == 0;
}

// Each damaged input is refused with its reason, and everything made before it is freed.
TEST_F(DocumentTest, DamagedInputsAreRefused) {
  const std::string valid = ValidText();
  // The objects made in ValidText are already freed, so this is the count each refused load must
  // return to.
  const int liveBefore = NoteData::live;
  ASSERT_EQ(Loaded(ReadSceneText(valid, "scene.json")).size(), 3u);

  // Each length from 0 up to the last closing brace is tried, so cuts fall inside names, numbers
  // and escapes as well as between them.
  for (size_t size = 0; size < valid.rfind('}'); ++size) {
    SceneLoad load = ReadSceneText(valid.substr(0, size), "scene.json");
    auto* error = std::get_if<SceneError>(&load);
    ASSERT_NE(error, nullptr) << "truncated to " << size << " bytes";
    ASSERT_TRUE(IsSyntaxError(error->message)) << error->message;
  }

  auto deep = [](Json& doc) {
    // Starts from the grandchild and wraps it SCENE_MAX_DEPTH times in a copy of itself, which
    // gives one level more than allowed. The tree is replaced only after the loop, since each
    // round copies the grandchild from it.
    Json node = doc["objects"][1]["children"][1]["children"][0];
    for (int depth = 1; depth <= SCENE_MAX_DEPTH; ++depth) {
      Json parent = doc["objects"][1]["children"][1]["children"][0];
      parent["children"] = Json::array({std::move(node)});
      node = std::move(parent);
    }
    doc["objects"][1] = std::move(node);
  };
  struct Case {
    const char* name;
    std::function<void(Json&)> damage;
    const char* reason;
  };
  // Guards the paths below: were the polygon object not children[0], the cases on points, polygons
  // and tags would damage something else.
  ASSERT_EQ(Json::parse(valid)["objects"][1]["children"][0]["type"], OBJECT_POLYGON);
  // The reasons locate a fault by its path in the document, not by line, since the text is laid
  // out anew after the damage. 2147483648 is one above the int32 maximum, id 1 is already taken by
  // container[0], and index 5 is the first one outside 5 points, whose indices end at 4.
  const Case cases[] = {
      {"not an object", [](Json& d) { d = Json::array(); }, "scene.json: expected a JSON object"},
      {"no format", [](Json& d) { d.erase("format"); }, "scene.json: missing \"format\""},
      {"newer format", [](Json& d) { d["format"] = "sylvek-scene/2"; },
       "format: expected \"sylvek-scene/1\", found \"sylvek-scene/2\""},
      {"objects not a list", [](Json& d) { d["objects"] = Json::object(); },
       "objects: expected an array"},
      {"type as text", [](Json& d) { d["objects"][1]["type"] = "null"; },
       "objects[1].type: expected a whole number"},
      {"name missing", [](Json& d) { d["objects"][1].erase("name"); },
       "objects[1]: missing \"name\""},
      {"int32 with a fraction", [](Json& d) { d["objects"][1]["container"][0]["value"] = 1.5; },
       "objects[1].container[0].value: expected a whole number"},
      {"int32 too large", [](Json& d) { d["objects"][1]["container"][0]["value"] = 2147483648LL; },
       "objects[1].container[0].value: expected a whole number"},
      {"unknown value type", [](Json& d) { d["objects"][1]["container"][0]["type"] = "matrix"; },
       "objects[1].container[0].type: unknown value type \"matrix\""},
      {"misspelt nan", [](Json& d) { d["objects"][1]["container"][6]["value"] = "NaN"; },
       "objects[1].container[6].value: expected a number or \"nan\""},
      {"bool as number", [](Json& d) { d["objects"][1]["container"][10]["value"] = 1; },
       "objects[1].container[10].value: expected true or false"},
      {"id twice", [](Json& d) { d["objects"][1]["container"][1]["id"] = 1; },
       "objects[1].container[1].id: id 1 appears twice"},
      {"short position",
       [](Json& d) {
         d["objects"][1]["position"] = {1, 2};
       },
       "objects[1].position: expected 3 numbers"},
      {"short point",
       [](Json& d) {
         d["objects"][1]["children"][0]["points"][3] = {0, 0};
       },
       "objects[1].children[0].points[3]: expected 3 numbers"},
      {"index past the points",
       [](Json& d) { d["objects"][1]["children"][0]["polygons"][1][2] = 5; },
       "objects[1].children[0].polygons[1][2]: point index 5 is outside the 5 points"},
      {"negative index", [](Json& d) { d["objects"][1]["children"][0]["polygons"][0][0] = -1; },
       "objects[1].children[0].polygons[0][0]: point index -1 is outside"},
      {"triangle of 3",
       [](Json& d) {
         d["objects"][1]["children"][0]["polygons"][0] = {0, 1, 2};
       },
       "objects[1].children[0].polygons[0]: expected 4 point indices"},
      {"points on a null", [](Json& d) { d["objects"][1]["points"] = Json::array(); },
       "objects[1]: only polygon objects"},
      {"uvw of 3 corners",
       [](Json& d) { d["objects"][1]["children"][0]["tags"][1]["uvw"][0].erase(3); },
       "objects[1].children[0].tags[1].uvw[0]: expected 4 vectors"},
      {"unknown tag", [](Json& d) { d["objects"][1]["children"][0]["tags"][0]["type"] = 1; },
       "objects[1].children[0].tags[0].type: unknown tag type 1"},
      {"unknown plug-in", [](Json& d) { d["objects"][2]["type"] = 990002; },
       "objects[2].type: unknown plug-in type 990002"},
      {"data not base64", [](Json& d) { d["objects"][2]["data"] = "bm90!"; },
       "objects[2].data: not valid base64"},
      {"data padded in the middle", [](Json& d) { d["objects"][2]["data"] = "AQ==AQ=="; },
       "objects[2].data: not valid base64: character 3 of 8 ('=') is padding, which may only end "
       "the text"},
      {"data with bits past its last byte", [](Json& d) { d["objects"][2]["data"] = "AR=="; },
       "objects[2].data: not valid base64: character 2 of 4 ('R') has bits past the last byte"},
      {"data the plug-in cannot read", [](Json& d) { d["objects"][2]["data"] = "AQ=="; },
       "objects[2].data: the plug-in could not read its data"},
      {"too deep", deep, "deeper than 1000 levels"},
  };
  for (const Case& c : cases) {
    // Parsed anew for each case, so that damages do not add up.
    Json doc = Json::parse(valid);
    c.damage(doc);
    SceneLoad load = ReadSceneText(doc.dump(1), "scene.json");
    auto* error = std::get_if<SceneError>(&load);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_NE(error->message.find(c.reason), std::string::npos)
        << c.name << ": " << error->message.substr(0, 300);
    EXPECT_EQ(NoteData::live, liveBefore) << c.name;
  }
}

// A save that cannot be made reports why, leaves no file behind and keeps an older file whole.
TEST_F(DocumentTest, FailedSavesLeaveNoFile) {
  auto tree = MakeTree();
  // This target is a folder with content, so no scene file can take its name.
  fs::create_directories(folder_ / "taken" / "inside");
  std::ofstream(folder_ / "plain-file") << "x";
  const fs::path readOnly = folder_ / "read-only";
  fs::create_directories(readOnly);
  // Without write permission nothing can be created in the folder, but it can still be listed,
  // which is_empty needs below.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  // Permissions do not stop the superuser; then that case has nothing to show.
  const bool permissionsBite = !std::ofstream(readOnly / "probe");
  // Removes the probe if the superuser managed to create it, or the folder would not be empty
  // below.
  fs::remove(readOnly / "probe");

  const fs::path targets[] = {folder_ / "absent" / "scene.json",
                              folder_ / "plain-file" / "scene.json", folder_ / "taken",
                              readOnly / "scene.json"};
  for (const fs::path& target : targets) {
    if (target.parent_path() == readOnly && !permissionsBite) continue;
    std::string error;
    EXPECT_FALSE(SaveScene(target, {tree.get()}, &error)) << target;
    EXPECT_EQ(error.rfind(target.string() + ": ", 0), 0u) << error;
  }
  EXPECT_TRUE(fs::is_empty(readOnly));
  EXPECT_TRUE(fs::is_directory(folder_ / "taken" / "inside"));
  // The three are taken, plain-file and read-only: neither absent nor a temporary file has been
  // created.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 3);

  // Text that is not UTF-8 fails before any file is touched.
  const fs::path path = folder_ / "scene.json";
  std::string error;
  ASSERT_TRUE(SaveScene(path, {tree.get()}, &error)) << error;
  const auto before = fs::file_size(path);
  // The byte 0xFF occurs in no UTF-8 text. The mesh is the first child, hence children[0] in the
  // message.
  tree->FirstChild()->SetName("bad \xFF byte");
  EXPECT_FALSE(SaveScene(path, {tree.get()}, &error));
  EXPECT_NE(error.find("objects[0].children[0].name: not valid UTF-8"), std::string::npos) << error;
  // The unchanged size and a working load show that the scene saved above is still in place.
  EXPECT_EQ(fs::file_size(path), before);
  EXPECT_EQ(Loaded(LoadScene(path)).size(), 1u);
}

}  // namespace
}  // namespace host
