// Tests of the scans made before a leaf file's library reads it: JSON depth with brackets in
// strings and escapes, and OBJ face corners counted on the lines tinyobjloader sees.
#include "app/core/leaf_text_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

using namespace std::string_literals;

TEST(JsonTooDeepAt, CountsBracketsOutsideStrings) {
  const struct {
    std::string json;
    int limit;
    std::optional<size_t> at;
  } cases[] = {
      {"{}", 1, std::nullopt},
      {"{\"a\": [[1], {\"b\": 2}]}", 3, std::nullopt},
      {"{\"a\": [[1], {\"b\": 2}]}", 2, 7},
      {"[\"[[[{{{\"]", 1, std::nullopt},  // brackets in a string
      {"[\"\\\"[[\"]", 1, std::nullopt},  // an escaped quote keeps the string open
      {"[\"\\\\\", []]", 1, 7},           // an escaped backslash does not
      {"[\"\\u005b\", []]", 1, 11},       // \u escapes are plain characters
      {"]]]][[", 1, 5},                   // closing brackets never go below zero
      {"[[\"unterminated", 1, 1},         // a string that never ends
      {"\x00[\xff["s, 1, 3},              // any bytes
      {std::string(100000, '[') + std::string(100000, ']'), 64, 64},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonTooDeepAt(c.json, c.limit), c.at) << c.json.substr(0, 40);
  }
}

TEST(FirstObjFaceOver, CountsCornersOnTheLibrarysLines) {
  const auto face = [](size_t corners, const std::string& separator = " ") {
    std::string line = "f";
    for (size_t i = 1; i <= corners; ++i) line += separator + std::to_string(i) + "/1";
    return line;
  };
  const struct {
    std::string obj;
    std::optional<size_t> line;
    size_t corners = 0;
  } cases[] = {
      {face(3) + "\n" + face(2) + "\n", std::nullopt},
      {"v 0 0 0\n" + face(4) + "\n", 2, 4},
      {"v 0 0 0\r\nv 1 0 0\r\n" + face(4), 3, 4},   // \r\n ends one line
      {"v 0 0 0\rv 1 0 0\r\r" + face(4), 4, 4},     // \r alone ends one too
      {"v 0 0 0\n\r" + face(4), 3, 4},              // \n\r ends two
      {"  \t" + face(4, "\t  ") + " \t \n", 1, 4},  // blanks around and between corners
      {face(3) + " \\\n4 5 6 7\n", 1, 4},           // no continuation: "\" is a fourth corner
      {face(2) + "\0 3 4\n"s, std::nullopt},        // the text ends at a NUL
      {"fo 1 2 3 4\nf\n#f 1 2 3 4\nvf 1 2 3 4\n", std::nullopt},  // not faces
  };
  for (const auto& c : cases) {
    const std::optional<ObjFace> found = FirstObjFaceOver(c.obj, 3);
    ASSERT_EQ(found.has_value(), c.line.has_value()) << c.obj;
    if (found) {
      EXPECT_EQ(found->line, *c.line) << c.obj;
      EXPECT_EQ(found->corners, c.corners) << c.obj;
    }
  }
}

}  // namespace
}  // namespace app
