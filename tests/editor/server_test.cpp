// The editor server's API over HTTP: lists, builds, their errors, uploads, exports, the page.
#include <future>
#include <limits>
#include <thread>

#include "tests/editor/serve_fixture.h"

namespace serve::testing {
namespace {

using nlohmann::json;

// Drives the editor server through real HTTP requests and checks status, headers and body of its
// answers. Each test makes at least one Editor of its own, some with ServerOptions that shrink a
// limit or hook into a build, and sends requests through its Client(). A request's result is
// tested before it is read, because a failed connection leaves no response to dereference. Build
// requests carry a preset in a JSON body, and a successful build answers the binary model with its
// figures in X-Sylvek headers, while a refusal answers JSON with a reason. Many tests walk a table
// of cases against one running Editor, so later rows also meet whatever state earlier ones left.
TEST(Server, ListsTheParametersWithTheirGroupsAndInitialValues) {
  Editor editor;
  const auto result = editor.Client().Get("/api/parameters");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200);
  const json answer = json::parse(result->body);
  const host::Description& description = *TheSession().catalogue().description;
  ASSERT_EQ(answer["groups"].size(), description.groups.size());
  EXPECT_EQ(answer["groups"][0]["name"], description.groups[0].name);
  ASSERT_EQ(answer["parameters"].size(), description.parameters.size());
  const json* levels = nullptr;
  for (const json& p : answer["parameters"]) {
    if (p["identifier"] == "BRANCH_LEVELS") levels = &p;
    if (p["identifier"] == "BOUNDS_MIN") {
      EXPECT_TRUE(p["readOnly"].get<bool>());
    }
  }
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ((*levels)["id"], 1000);
  EXPECT_EQ((*levels)["type"], "int32");
  EXPECT_EQ((*levels)["min"], 0);
  EXPECT_EQ((*levels)["max"], 40);
  EXPECT_FALSE((*levels)["label"].get<std::string>().empty());
  EXPECT_TRUE((*levels)["initial"].is_number_integer());
}

TEST(Server, ListsThePresetsByName) {
  Editor editor;
  const auto result = editor.Client().Get("/api/presets");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200);
  // Held by value: a reference would point into the parsed temporary, which is gone at the end of
  // this statement.
  const json presets = json::parse(result->body)["presets"];
  // At least two presets, since with fewer the loop below compares nothing and the order would go
  // unchecked.
  ASSERT_GE(presets.size(), 2u);
  // Strictly less, so a name listed twice fails as well as one out of order.
  for (size_t i = 1; i < presets.size(); ++i) EXPECT_LT(presets[i - 1]["name"], presets[i]["name"]);
  const auto oak = std::find_if(presets.begin(), presets.end(),
                                [](const json& p) { return p["name"] == "oak"; });
  ASSERT_NE(oak, presets.end());
  // The expected value is read from the preset file in the source tree, so editing that file does
  // not require a change here.
  std::ifstream file(fs::path(SYLVEK_SOURCE_DIR) / "presets" / "oak.json");
  EXPECT_EQ((*oak)["preset"]["parameters"]["BRANCH_LEVELS"],
            json::parse(file)["parameters"]["BRANCH_LEVELS"]);
}

TEST(Server, BuildAnswersTheGlbWithStatsAndEnabledFlags) {
  Editor editor;
  const auto result =
      editor.Client().Post("/api/build", BuildBody(SmallPreset(), "a", 7), "application/json");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200) << result->body;
  EXPECT_EQ(result->get_header_value("Content-Type"), "model/gltf-binary");
  // Binary glTF begins with these four ASCII bytes, so this tells a real .glb from an error text
  // sent with status 200.
  EXPECT_EQ(result->body.substr(0, 4), "glTF");
  EXPECT_EQ(result->get_header_value("X-Sylvek-Sequence"), "7");
  // The body is taken up by the model, so the figures about the build travel as JSON in a header.
  const json stats = json::parse(result->get_header_value("X-Sylvek-Stats"));
  EXPECT_GT(stats["points"].get<int>(), 0);
  EXPECT_GT(stats["polygons"].get<int>(), 0);
  EXPECT_GT(stats["instances"].get<int>(), 0);
  EXPECT_EQ(stats["bounds"]["min"].size(), 3u);
  EXPECT_TRUE(stats["seconds"]["build"].is_number());
  const json enabled = json::parse(result->get_header_value("X-Sylvek-Enabled"));
  // One flag for each parameter of the catalogue, keyed by the parameter's id written as text;
  // "1000" is BRANCH_LEVELS, as the parameter list shows.
  EXPECT_EQ(enabled.size(), TheSession().catalogue().description->parameters.size());
  EXPECT_EQ(enabled["1000"], true);
  // The glb carries the preset that rebuilds it, as the command's files do.
  const json preset = GlbPreset(result->body);
  EXPECT_EQ(preset["parameters"]["BRANCH_LEVELS"], 3);
  EXPECT_EQ(preset["leaves"], json::array({"builtin"}));
}

TEST(Server, EnabledFlagsFollowTheModulesQueryAfterTheBuild) {
  Editor editor;
  // Off, on, then off again on the same server: the last round fails if the flag set by the second
  // build is carried over into the next answer.
  for (bool limitDepth : {false, true, false}) {
    const auto result = editor.Client().Post(
        "/api/build", BuildBody(SmallPreset({{"BRANCH_LIMIT_DEPTH", limitDepth}})),
        "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const json enabled = json::parse(result->get_header_value("X-Sylvek-Enabled"));
    EXPECT_EQ(enabled["1001"], limitDepth);  // BRANCH_MAX_DEPTH
    // BRANCH_LEVELS must stay enabled in all three rounds, so a query that switched everything
    // together would not pass.
    EXPECT_EQ(enabled["1000"], true);
  }
}

// Whether any mesh or instance block of the .glb `glb` carries a wind attribute.
bool CarriesWind(const std::string& glb) {
  const json gltf = GlbJson(glb);
  const auto windy = [](const json& attributes) {
    for (const auto& [name, index] : attributes.items()) {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test: "_WIND_X" counts, "A_WIND_X" does not.
      if (name.rfind("_WIND_", 0) == 0) return true;
    }
    return false;
  };
  for (const json& mesh : gltf["meshes"]) {
    for (const json& primitive : mesh["primitives"]) {
      if (windy(primitive["attributes"])) return true;
    }
  }
  for (const json& node : gltf["nodes"]) {
    // Extensions are optional on a node, so their presence is tested before the const lookup that
    // needs the key to exist.
    if (node.contains("extensions") &&
        windy(node["extensions"]["EXT_mesh_gpu_instancing"]["attributes"]))
      return true;
  }
  return false;
}

// Leaving wind out must act like wind=0. Any other text than 0 or 1 is refused, and so is an empty
// value, which is not taken as if it had been left out.
TEST(Server, TheViewStreamCarriesTheWindOnlyWhenAskedFor) {
  struct Case {
    const char* query;
    int status;
    bool wind;           // the stream's wind attributes
    const char* reason;  // a part of the error
  };
  const Case cases[] = {
      {"?stream=view", 200, false, ""},
      {"?stream=view&wind=0", 200, false, ""},
      {"?stream=view&wind=1", 200, true, ""},
      {"?stream=view&wind=yes", 400, false, "wind=\"yes\": the view's wind is 0 or 1"},
      {"?stream=view&wind=", 400, false, "wind=\"\": the view's wind is 0 or 1"},
  };
  Editor editor;
  for (const Case& c : cases) {
    const auto result = editor.Client().Post(std::string("/api/build") + c.query,
                                             BuildBody(SmallPreset()), "application/json");
    ASSERT_TRUE(result) << c.query;
    ASSERT_EQ(result->status, c.status) << c.query << ": " << result->body;
    // A refused row ends here: its body is a JSON error, which CarriesWind could not read as a
    // .glb.
    if (c.status != 200) {
      EXPECT_NE(ErrorOf(result).get<std::string>().find(c.reason), std::string::npos)
          << c.query << ": " << result->body;
      continue;
    }
    EXPECT_EQ(CarriesWind(result->body), c.wind) << c.query;
  }
}

// A view's .glb too large to be made in memory goes through a file: the same stream.
TEST(Server, TheViewStreamIsTheSameMadeInMemoryOrThroughAFile) {
  app::ServerOptions throughFile;
  // With a limit of 0 even the small test tree counts as too large, so this server takes the file
  // path while the one with default options stays in memory.
  throughFile.viewGlbInMemory = 0;
  Editor inMemory, viaFile(throughFile);
  for (const char* query : {"?stream=view", "?stream=view&wind=1"}) {
    const auto a = inMemory.Client().Post(std::string("/api/build") + query,
                                          BuildBody(SmallPreset()), "application/json");
    const auto b = viaFile.Client().Post(std::string("/api/build") + query,
                                         BuildBody(SmallPreset()), "application/json");
    ASSERT_TRUE(a && b) << query;
    ASSERT_EQ(a->status, 200) << a->body;
    ASSERT_EQ(b->status, 200) << b->body;
    // The whole bodies are compared byte for byte, so two separate servers must also build the
    // same tree from the same preset.
    EXPECT_EQ(a->body, b->body) << query;
  }
}

// A row shared by the build and the export error tests. The body is a std::string because some
// rows assemble theirs at run time, up to half a million characters.
struct ErrorCase {
  // Labels the row in failure messages; the export test also appends it to the address as the
  // query string.
  const char* name;
  std::string body;
  int status;
  const char* reason;  // a part of the answer's error
};

TEST(Server, BuildErrorsAnswerTheirStatusAndReason) {
  // The row using these values expects 422 and not 400: each value has to pass its own check, and
  // only the tree they make together is too big. BRANCH_LEVELS, for one, sits exactly on its
  // maximum of 40.
  const json wide = {{"BRANCH_LEVELS", 40},    {"BRANCH_SEGMENTS", 40}, {"BRANCH_CHILDREN", 12},
                     {"BRANCH_MAX_DEPTH", 40}, {"BRANCH_SKIP", 0},      {"LEAF_COUNT", 0}};
  // The reasons with a position give line and column counted from 1. In the nested row 44
  // characters precede the first bracket and three objects are already open, so the 62nd bracket
  // is level 65, the first past 64, at column 44 + 62 = 106. In "a parameter twice" the second key
  // starts at column 49, and the repetition is reported although the first value, 99, is also out
  // of range.
  const ErrorCase cases[] = {
      {"bad JSON", "{\"client\": ", 400, "not valid JSON"},
      // The reason quotes the input; the answer, JSON, holds only UTF-8.
      {"bad JSON bytes", "{\"client\": \"\xff\"}", 400, "not valid JSON"},
      {"not an object", "[1, 2]", 400, "a request is a JSON object"},
      {"unknown key", R"({"presets": {}})", 400, "unknown key \"presets\""},
      {"client not text", R"({"client": 3})", 400, "\"client\" must be a string"},
      {"sequence not whole", R"({"sequence": 1.5})", 400, "\"sequence\" must be a whole number"},
      {"sequence past int64", R"({"sequence": 9223372036854775808})", 400,
       "\"sequence\" must be a whole number from -9223372036854775808 to 9223372036854775807, "
       "not 9223372036854775808"},
      {"sequence below int64", R"({"sequence": -9223372036854775809})", 400,
       "\"sequence\" must be a whole number from"},
      // About 120 kB: the server crashed writing the value into its message.
      {"nested 70,000 deep",
       R"({"preset": {"parameters": {"BRANCH_LEVELS": )" + std::string(70000, '[') +
           std::string(70000, ']') + "}}}",
       400, "request:1:106: nested deeper than 64 arrays and objects"},
      {"a key twice", R"({"sequence": 1, "sequence": 2})", 400,
       "request:1:17: key \"sequence\" given twice"},
      {"a parameter twice",
       R"({"preset": {"parameters": {"BRANCH_LEVELS": 99, "BRANCH_LEVELS": 2}}})", 400,
       "request:1:49: key \"BRANCH_LEVELS\" given twice"},
      {"a long value", BuildBody({{"parameters", {{"BRANCH_LEVELS", std::string(500000, 'x')}}}}),
       400, "BRANCH_LEVELS takes a whole number from -2147483648 to 2147483647, not \"xxxx"},
      {"unknown parameter", BuildBody({{"parameters", {{"BRANCH_LEVLS", 3}}}}), 400,
       "unknown parameter BRANCH_LEVLS (did you mean BRANCH_LEVELS?)"},
      {"wrong type", BuildBody({{"parameters", {{"BRANCH_LEVELS", "three"}}}}), 400,
       "BRANCH_LEVELS takes a whole number"},
      {"out of range", BuildBody({{"parameters", {{"BRANCH_SIDES", 80}}}}), 400,
       "BRANCH_SIDES is 80; the range is 3 to 64"},
      {"read-only", BuildBody({{"parameters", {{"BOUNDS_MIN", nullptr}}}}), 400,
       "BOUNDS_MIN is written by the build"},
      {"a path as leaf", BuildBody({{"leaves", {"/etc/hostname"}}}), 400,
       "unknown leaf source \"/etc/hostname\""},
      {"three leaves", BuildBody({{"leaves", {"builtin", "builtin", "builtin"}}}), 400,
       "at most two leaf sources"},
      {"a path as texture",
       BuildBody({{"materials", {{"bark", {{"texture", "/usr/share/pixmaps/debian-logo.png"}}}}}}),
       400, "materials.bark.texture names a file of the server"},
      {"an unknown look", BuildBody({{"materials", {{"leaf", {{"shape", "fern"}}}}}}), 400,
       "materials.leaf.shape takes broadleaf or needles, not \"fern\""},
      {"over the budget", BuildBody({{"parameters", wide}}), 422, "segments; the limit is"},
  };
  Editor editor;
  for (const ErrorCase& c : cases) {
    const auto result = editor.Client().Post("/api/build", c.body, "application/json");
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << c.name;
    // Only a part of the reason is looked for, so wording around it may change without breaking
    // the row.
    EXPECT_NE(ErrorOf(result).get<std::string>().find(c.reason), std::string::npos)
        << c.name << ": " << result->body;
    // Bounds the answer for input of any length: the long value has 500,000 characters and the
    // nested one 140,000 brackets, so a reason that repeated its input whole would fail here.
    EXPECT_LT(result->body.size(), 400u) << c.name << ": the answer quotes too much";
    // A refused tree still answers the enabling query, so the page can grey its fields.
    EXPECT_EQ(result->has_header("X-Sylvek-Enabled"), c.status == 422) << c.name;
  }
}

// The largest value would not survive a trip through a double, which rounds 9223372036854775807 up
// to 9223372036854775808; the sequence has to stay an integer from the request to the header. Each
// value goes under its own client name, so neither build is ordered against the other.
TEST(Server, SequencesAtTheEndsOfInt64AreKept) {
  Editor editor;
  for (const int64_t sequence :
       {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    const auto result = editor.Client().Post(
        "/api/build", BuildBody(SmallPreset(), std::to_string(sequence), sequence),
        "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("X-Sylvek-Sequence"), std::to_string(sequence));
  }
}

TEST(Server, BodiesOverTheLimitAnswer413) {
  app::ServerOptions options;
  // Small limits let the rows step just across them: 1001 bytes is one too many for a build, 1000
  // is still read.
  options.buildBodyLimit = 1000;
  options.uploadBodyLimit = 4000;
  Editor editor(options);
  struct Case {
    const char* path;
    size_t size;
    int status;
  };
  const Case cases[] = {
      {"/api/build", 1001, 413},  {"/api/export?format=json", 1001, 413},
      {"/api/leaves", 4001, 413}, {"/api/leaves", 100001, 413},  // the library's own refusal
      {"/api/build", 1000, 400},  // at the limit it is read (and is no JSON)
  };
  for (const Case& c : cases) {
    // Sent on every row for simplicity of the loop; only the uploads need a file name.
    httplib::Headers headers = {{"X-Sylvek-Filename", "leaf.obj"}};
    // The body is nothing but spaces, so a request that passes the size check still fails as JSON
    // and answers 400, which keeps the two refusals apart.
    const auto result =
        editor.Client().Post(c.path, headers, std::string(c.size, ' '), "application/json");
    ASSERT_TRUE(result) << c.path << " " << c.size;
    EXPECT_EQ(result->status, c.status) << c.path << " " << c.size;
    const std::string reason = ErrorOf(result);
    // Compares two truths, so it checks both ways: a 413 must mention the limit and a 400 must
    // not. It also requires the library's own refusal to carry a JSON error like the server's.
    EXPECT_EQ(reason.find("over the limit") != std::string::npos, c.status == 413) << reason;
  }
}

TEST(Server, ANewerBuildOfTheClientSupersedesTheOlder) {
  // The older build is held until its cancel flag is set: it gets 409 whichever request the
  // server sees first (cancelled while held, or refused on arrival as the older one).
  app::ServerOptions options;
  options.beforeBuild = [](int64_t sequence, const std::atomic<bool>& cancel) {
    // Blocks as long as the flag is still false. Only sequence 1 is held, so the newer build and
    // the other client's pass straight through.
    if (sequence == 1) cancel.wait(false);
  };
  Editor editor(options);
  // Needs a thread of its own, because Post returns only with the answer and the held build gets
  // none until the newer request has been sent.
  auto older = std::async(std::launch::async, [&] {
    return editor.Client().Post("/api/build", BuildBody(SmallPreset(), "one", 1),
                                "application/json");
  });
  const auto newer =
      editor.Client().Post("/api/build", BuildBody(SmallPreset(), "one", 2), "application/json");
  // Collected only after the newer request was made. Waiting for it earlier would hang whenever
  // the older build had already reached the hook, since nothing would then cancel it.
  const auto old = older.get();
  ASSERT_TRUE(newer);
  ASSERT_TRUE(old);
  EXPECT_EQ(newer->status, 200) << newer->body;
  EXPECT_EQ(old->status, 409) << old->body;
  EXPECT_EQ(old->get_header_value("X-Sylvek-Sequence"), "1");
  EXPECT_NE(ErrorOf(old).get<std::string>().find("superseded"), std::string::npos);
  // A late older request is refused on arrival; other clients are not affected.
  const auto late =
      editor.Client().Post("/api/build", BuildBody(SmallPreset(), "one", 1), "application/json");
  // The client name decides which builds compete: "two" starts its own order and is built, while
  // "one" has already moved on to sequence 2.
  const auto other =
      editor.Client().Post("/api/build", BuildBody(SmallPreset(), "two", 3), "application/json");
  ASSERT_TRUE(late);
  ASSERT_TRUE(other);
  EXPECT_EQ(late->status, 409);
  EXPECT_EQ(other->status, 200);
}

// A rectangle 1 wide and 2 high in the plane z = 0, cut along its diagonal into two triangles,
// with texture coordinates covering the unit square. OBJ counts from 1 and writes each corner as
// position/texture, so the faces are corners 1 2 3 and 1 3 4.
constexpr const char* LEAF_OBJ =
    "v 0 0 0\nv 1 0 0\nv 1 2 0\nv 0 2 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";

// Follows one leaf through the whole round: upload it, take the id from the answer, name that id
// in a preset, build, and read the result back out of the .glb.
TEST(Server, AnUploadedLeafIsUsedByBuildsUnderItsId) {
  Editor editor;
  const auto upload = editor.Client().Post("/api/leaves", {{"X-Sylvek-Filename", "my/leaf.OBJ"}},
                                           LEAF_OBJ, "application/octet-stream");
  ASSERT_TRUE(upload);
  ASSERT_EQ(upload->status, 200) << upload->body;
  const json answer = json::parse(upload->body);
  // The folder part of the sent name is dropped, and the capital extension is accepted and kept as
  // written.
  EXPECT_EQ(answer["name"], "leaf.OBJ");
  EXPECT_EQ(answer["polygons"], 2);
  const std::string id = answer["id"];
  EXPECT_TRUE(id.starts_with("upload-")) << id;

  json preset = SmallPreset();
  preset["leaves"] = {id};
  const auto built = editor.Client().Post("/api/build", BuildBody(preset), "application/json");
  ASSERT_TRUE(built);
  ASSERT_EQ(built->status, 200) << built->body;
  EXPECT_GT(json::parse(built->get_header_value("X-Sylvek-Stats"))["instances"].get<int>(), 0);
  const json gltf = GlbJson(built->body);
  ASSERT_EQ(gltf["meshes"].size(), 2u);  // the tree and the uploaded leaf
  int leafNodes = 0;
  // Counts the nodes that place mesh 1, the leaf. A node without a mesh yields -1 and adds
  // nothing, which keeps the lookup from failing on it.
  for (const json& node : gltf["nodes"]) leafNodes += node.value("mesh", -1) == 1;
  EXPECT_GT(leafNodes, 0);
  // The preset names the user's file, never the server's copy.
  EXPECT_EQ(GlbPreset(built->body)["leaves"], json::array({"leaf.OBJ"}));
}

TEST(Server, UploadsThatAreNoLeafAreRefused) {
  // A glTF whose buffer lies in another file, addressed by a path that climbs out of its folder.
  // An upload is a single file, so the server has to refuse the reference itself and name it in
  // the reason.
  const std::string externalBuffer =
      R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "../../etc/hostname", "byteLength": 4}]})";
  const struct {
    // Must be checked before use: a null can neither become a header value nor be streamed into a
    // message.
    const char* name;  // null: no file name header
    std::string bytes;
    const char* reason;
  } cases[] = {
      {nullptr, LEAF_OBJ, "X-Sylvek-Filename"},
      {"leaf.txt", LEAF_OBJ, "leaf.txt: a leaf mesh is an OBJ"},
      {"leaf.obj", "v 0 0 0\n", "leaf.obj: "},
      {"leaf.gltf", externalBuffer, "leaf.gltf: refers to the file \"../../etc/hostname\""},
      {"leaf.glb", "glTF not really", "leaf.glb: "},
  };
  Editor editor;
  for (const auto& c : cases) {
    httplib::Headers headers;
    if (c.name) headers.emplace("X-Sylvek-Filename", c.name);
    const auto result =
        editor.Client().Post("/api/leaves", headers, c.bytes, "application/octet-stream");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << (c.name ? c.name : "-") << ": " << result->body;
    EXPECT_NE(ErrorOf(result).get<std::string>().find(c.reason), std::string::npos) << result->body;
  }
}

// The same bytes are uploaded twice under the same name with room for one. The first id must then
// be refused and the second still build, which also requires the two uploads to get different ids.
TEST(Server, OnlyTheNewestUploadsAreKept) {
  app::ServerOptions options;
  options.keptUploads = 1;
  Editor editor(options);
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    const auto upload = editor.Client().Post("/api/leaves", {{"X-Sylvek-Filename", "leaf.obj"}},
                                             LEAF_OBJ, "application/octet-stream");
    ASSERT_TRUE(upload);
    ids.push_back(json::parse(upload->body)["id"]);
  }
  // Building starts only after both uploads are in, because the second one is what pushes the
  // first out.
  for (size_t i = 0; i < ids.size(); ++i) {
    json preset = SmallPreset();
    preset["leaves"] = {ids[i]};
    const auto built = editor.Client().Post("/api/build", BuildBody(preset), "application/json");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->status, i == 0 ? 400 : 200) << ids[i] << ": " << built->body;
  }
}

TEST(Server, ServesThePageAndNothingOutsideIt) {
  Editor editor;
  // The refused paths try to climb out of the served folder in several ways: directly, from below
  // a real subfolder, with the dots percent-encoded (%2e is a dot), and through a link. All must
  // look like any missing page.
  const struct {
    const char* path;
    int status;
    const char* contentType;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/assets/app.js", 200, "text/javascript; charset=utf-8"},
      {"/nothing.html", 404, "application/json"},
      {"/../secret.txt", 404, "application/json"},
      {"/assets/../../secret.txt", 404, "application/json"},
      {"/%2e%2e/secret.txt", 404, "application/json"},
      {"/link.txt", 404, "application/json"},  // a link out of the folder
      {"/api/nothing", 404, "application/json"},
  };
  for (const auto& c : cases) {
    const auto result = editor.Client().Get(c.path);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.path;
    EXPECT_EQ(result->get_header_value("Content-Type"), c.contentType) << c.path;
    // Checked on every row, the error answers included, so a refusal may not quote what it refused
    // to serve.
    EXPECT_EQ(result->body.find("not for the page"), std::string::npos) << c.path;
  }
}

TEST(Server, ExportsEveryFormatAsAnAttachment) {
  const struct {
    const char* query;
    const char* contentType;
    const char* fileName;
    // A std::string, so its size gives how many bytes of the body to compare; the PNG row begins
    // with the non-text byte that opens every PNG file.
    std::string start;  // the file's first bytes
  } cases[] = {
      {"format=glb", "model/gltf-binary", "tree.glb", "glTF"},
      {"format=gltf", "model/gltf+json", "tree.gltf", "{"},
      {"format=gltf&textures=false", "model/gltf+json", "tree.gltf", "{"},
      {"format=glb&lod=2", "model/gltf-binary", "tree.glb", "glTF"},
      {"format=obj", "model/obj", "tree.obj", "# "},
      {"format=mtl", "model/mtl", "tree.mtl", "# "},
      {"format=json", "application/json", "tree.json", "{"},
      {"format=png&view=front&size=32", "image/png", "tree.png", "\x89PNG"},
  };
  Editor editor;
  for (const auto& c : cases) {
    const auto result = editor.Client().Post(std::string("/api/export?") + c.query,
                                             BuildBody(SmallPreset()), "application/json");
    ASSERT_TRUE(result) << c.query;
    ASSERT_EQ(result->status, 200) << c.query << ": " << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), c.contentType) << c.query;
    EXPECT_EQ(result->get_header_value("Content-Disposition"),
              std::string("attachment; filename=\"") + c.fileName + "\"");
    EXPECT_EQ(result->body.substr(0, c.start.size()), c.start) << c.query;
    // Turned into a std::string to compare the text; == on two character pointers would compare
    // addresses. Levels are named from 0, so asking for two makes LOD1 the last.
    if (c.query == std::string("format=glb&lod=2")) {
      EXPECT_NE(result->body.find("\"name\":\"Sylvek_LOD1\""), std::string::npos);
    }
    if (c.fileName == std::string("tree.obj")) {
      // The .obj refers to its material file by the very name the mtl row is downloaded under, so
      // the two work once saved side by side.
      EXPECT_NE(result->body.find("mtllib tree.mtl"), std::string::npos);
    }
  }
}

// A download is one file: the .gltf carries its images inside, the .obj and .mtl have flat
// colours and name no image, which the download could not bring.
TEST(Server, ADownloadNeedsNoFileBesideIt) {
  Editor editor;
  // Uses EXPECT because gtest's ASSERT returns without a value and cannot stand in a function that
  // has a result. A failed request gives status 0, which the caller's own ASSERT on the status
  // then stops at.
  auto download = [&](const char* query) {
    const auto result = editor.Client().Post(std::string("/api/export?") + query,
                                             BuildBody(SmallPreset()), "application/json");
    EXPECT_TRUE(result) << query;
    return result ? std::make_pair(result->status, result->body) : std::make_pair(0, std::string());
  };
  const auto [gltfStatus, gltf] = download("format=gltf");
  ASSERT_EQ(gltfStatus, 200);
  EXPECT_NE(gltf.find("\"image/png\""), std::string::npos) << "the images are inside";
  // An image kept outside would appear as an address ending in .png and a closing quote; the media
  // type "image/png" has no dot and does not match.
  EXPECT_EQ(gltf.find(".png\""), std::string::npos) << "no image file is named";
  const auto [mtlStatus, mtl] = download("format=mtl");
  ASSERT_EQ(mtlStatus, 200);
  // Texture statements in an MTL file start with map_, so finding none means the materials are
  // plain colours.
  EXPECT_EQ(mtl.find("map_"), std::string::npos);
  // Asking outright for textures in an .obj is refused, not quietly ignored; the second value here
  // is the error body.
  const auto [objStatus, reason] = download("format=obj&textures=true");
  EXPECT_EQ(objStatus, 400);
  EXPECT_NE(reason.find("cannot carry its images"), std::string::npos) << reason;
}

// An export is written in the unit its query asks for, else its preset's, else metres.
TEST(Server, ExportsInTheUnitAsked) {
  json inCentimetres = SmallPreset();
  inCentimetres["unit"] = "cm";
  const struct {
    const char* query;
    json preset;
    // The newline after the unit keeps "m" from matching a line that says "mm".
    const char* line;
  } cases[] = {
      {"format=obj", SmallPreset(), "\n# unit: m\n"},
      {"format=obj&unit=ft", SmallPreset(), "\n# unit: ft\n"},
      {"format=obj", inCentimetres, "\n# unit: cm\n"},
      {"format=obj&unit=mm", inCentimetres, "\n# unit: mm\n"},
      {"format=gltf&unit=in", SmallPreset(), "\"sylvekUnit\":\"in\""},
  };
  Editor editor;
  for (const auto& c : cases) {
    const auto result = editor.Client().Post(std::string("/api/export?") + c.query,
                                             BuildBody(c.preset), "application/json");
    ASSERT_TRUE(result) << c.query;
    ASSERT_EQ(result->status, 200) << c.query << ": " << result->body;
    EXPECT_NE(result->body.find(c.line), std::string::npos) << c.query;
  }
}

// The query and the body can each be at fault. Wrong choices or values answer 400, and only the
// last row, whose values are in range but whose tree is too large, answers 422.
TEST(Server, ExportErrorsAnswer400Or422) {
  const ErrorCase cases[] = {
      {"format=glb&unit=km", BuildBody(SmallPreset()), 400,
       "unit \"km\" is not a length unit; use one of cm, m, mm, in, ft"},
      {"format=xyz", BuildBody(SmallPreset()), 400, "unknown format \"xyz\""},
      {"format=png&size=4096", BuildBody(SmallPreset()), 400, "from 16 to 2048"},
      {"format=png&view=sideways", BuildBody(SmallPreset()), 400, "view \"sideways\""},
      {"format=glb&textures=no", BuildBody(SmallPreset()), 400, "textures \"no\" is not true"},
      {"format=glb&lod=7", BuildBody(SmallPreset()), 400, "lod: 7 levels; from 1"},
      {"format=glb&lod=two", BuildBody(SmallPreset()), 400, "lod \"two\" is not a whole number"},
      {"format=obj&lod=3", BuildBody(SmallPreset()), 400,
       "written to glTF only (glb, gltf), not to obj"},
      {"format=glb", "{", 400, "not valid JSON"},
      {"format=glb", BuildBody({{"parameters", {{"BRANCH_LEVELS", 41}}}}), 400, "range is 0 to 40"},
      {"format=glb",
       BuildBody({{"parameters",
                   {{"BRANCH_LEVELS", 40},
                    {"BRANCH_SEGMENTS", 40},
                    {"BRANCH_CHILDREN", 12},
                    {"BRANCH_MAX_DEPTH", 40}}}}),
       422, "segments; the limit is"},
  };
  Editor editor;
  for (const ErrorCase& c : cases) {
    const auto result =
        editor.Client().Post(std::string("/api/export?") + c.name, c.body, "application/json");
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name << ": " << result->body;
    EXPECT_NE(ErrorOf(result).get<std::string>().find(c.reason), std::string::npos)
        << c.name << ": " << result->body;
  }
}

// The sizes the server names are those of the downloads themselves, in the unit asked, and it
// refuses what an export refuses.
TEST(Server, SizesAreThoseOfTheDownloads) {
  Editor editor;
  // A second unit is tried because the numbers written to the text formats change with it, and
  // their length may too; a size measured in metres could not stand for every unit.
  for (const char* unit : {"m", "ft"}) {
    const auto sizes = editor.Client().Post(std::string("/api/sizes?unit=") + unit,
                                            BuildBody(SmallPreset()), "application/json");
    ASSERT_TRUE(sizes);
    ASSERT_EQ(sizes->status, 200) << sizes->body;
    const json answer = json::parse(sizes->body);
    EXPECT_TRUE(answer["seconds"]["build"].is_number());
    EXPECT_TRUE(answer["seconds"]["measure"].is_number());
    const json& bytes = answer["bytes"];
    // Five keys here and five formats matched below leave no room for another: an image is
    // exported too but has no size listed.
    EXPECT_EQ(bytes.size(), 5u) << bytes.dump();
    for (const char* format : {"glb", "gltf", "obj", "mtl", "json"}) {
      const auto file =
          editor.Client().Post(std::string("/api/export?format=") + format + "&unit=" + unit,
                               BuildBody(SmallPreset()), "application/json");
      ASSERT_TRUE(file) << format;
      ASSERT_EQ(file->status, 200) << format;
      // A format absent from the answer counts as 0 bytes, which no real download has, so it shows
      // up as a mismatch and not as an exception.
      EXPECT_EQ(bytes.value(format, uint64_t{0}), file->body.size()) << format << " in " << unit;
    }
  }
  const auto refused =
      editor.Client().Post("/api/sizes?unit=km", BuildBody(SmallPreset()), "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  // 41 is one past the maximum of BRANCH_LEVELS, so this is refused as a bad value with 400,
  // before the size of the tree matters.
  const auto tooMany = editor.Client().Post(
      "/api/sizes", BuildBody({{"parameters", {{"BRANCH_LEVELS", 41}}}}), "application/json");
  ASSERT_TRUE(tooMany);
  EXPECT_EQ(tooMany->status, 400);
}

}  // namespace
}  // namespace serve::testing
