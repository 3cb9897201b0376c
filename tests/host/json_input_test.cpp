// Tests of the one reader of users' JSON: nesting and repeated keys refused at their place,
// whatever the depth, and quotes that stay short however large or deep the value.
#include "host/json_input.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace host {
namespace {

// The size is reserved up front, so building the long inputs does not reallocate at each growth.
std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// `depth` arrays around a 0.
std::string NestedArrays(size_t depth) {
  // For example, a depth of 2 gives [[0]].
  return Repeat("[", depth) + "0" + Repeat("]", depth);
}

TEST(JsonInput, RefusesDeepNestingAndRepeatedKeysAtTheirPlace) {
  // The place is that of the bracket which opens level 65. Among plain arrays that is column 65.
  // Each object level takes the five bytes {"a": so the 65th starts at 64 * 5 + 1 = 321. In the
  // two-line text the outer object is level 1 and 16 characters stand before the arrays, so the
  // 64th array is the one too many, at column 16 + 64 = 80. A repeated key is reported where its
  // second use starts, and keys are compared after their escapes are resolved.
  const struct {
    const char* name;
    std::string text;
    JsonFailure failure;
    std::string message;  // empty when it parses
  } cases[] = {
      {"64 arrays", NestedArrays(64), JsonFailure::None, ""},
      {"65 arrays", NestedArrays(65), JsonFailure::TooDeep,
       "t.json:1:65: nested deeper than 64 arrays and objects"},
      // About 120 kB, as deep as the input that overflowed the stack of the old readers.
      {"70,000 arrays", NestedArrays(70000), JsonFailure::TooDeep,
       "t.json:1:65: nested deeper than 64 arrays and objects"},
      {"70,000 objects", Repeat("{\"a\":", 70000) + "0" + Repeat("}", 70000), JsonFailure::TooDeep,
       "t.json:1:321: nested deeper than 64 arrays and objects"},
      {"deep inside a line", "{\n  \"parameters\": " + NestedArrays(80) + "}", JsonFailure::TooDeep,
       "t.json:2:80: nested deeper than 64 arrays and objects"},
      {"cut short inside the depth", NestedArrays(70000).substr(0, 30), JsonFailure::NotJson,
       "t.json:1:31: not valid JSON: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"a key twice", R"({"BRANCH_LEVELS":99,"BRANCH_LEVELS":2})", JsonFailure::DuplicateKey,
       R"(t.json:1:21: key "BRANCH_LEVELS" given twice)"},
      {"a key twice further in", "{\"parameters\": {\"A\": 1,\n  \"B\": 2, \"A\": 3}}",
       JsonFailure::DuplicateKey, R"(t.json:2:11: key "A" given twice)"},
      {"a key twice, escaped once", R"({"A": 1, "\u0041": 2})", JsonFailure::DuplicateKey,
       R"(t.json:1:10: key "A" given twice)"},
      {"one key in two objects", R"({"a": {"k": 1}, "b": {"k": 2}, "k": [{"k": 3}]})",
       JsonFailure::None, ""},
      {"not JSON", "{\"a\": 1,, }", JsonFailure::NotJson,
       "t.json:1:9: not valid JSON: syntax error while parsing object key - unexpected ','; "
       "expected string literal"},
      {"a number beyond a double", "[1, 1e999]", JsonFailure::NotJson,
       "t.json:1:5: not valid JSON: number overflow parsing '1e999'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A value that no input here produces, to show that a refused text leaves the caller's
    // document alone.
    nlohmann::json document = "untouched";
    std::string error;
    EXPECT_EQ(ParseJsonInput(c.text, "t.json", &document, &error), c.failure);
    EXPECT_EQ(error, c.message);
    if (c.failure != JsonFailure::None) {
      EXPECT_EQ(document, "untouched");
    }
    // The ordered document must give the same result and message, although it stores its keys
    // differently.
    nlohmann::ordered_json ordered;
    std::string orderedError;
    EXPECT_EQ(ParseJsonInput(c.text, "t.json", &ordered, &orderedError), c.failure);
    EXPECT_EQ(orderedError, c.message);
  }
}

TEST(JsonInput, KeepsTheOrderOfKeysWhenAskedAndRecordsWhereValuesStart) {
  // Places are byte offsets from 0, looked up by JSON pointer: the array of "b" starts at 6 and
  // its first element at 7.
  const std::string text = "{\"b\": [1, {\"c/d\": true}],\n \"a\": null}";
  nlohmann::ordered_json document;
  std::string error;
  JsonPlaces places;
  ASSERT_EQ(ParseJsonInput(text, "t.json", &document, &error, &places), JsonFailure::None);
  // Plain nlohmann::json would sort the keys and put "a" first.
  EXPECT_EQ(document.dump(), R"({"b":[1,{"c/d":true}],"a":null})");
  EXPECT_EQ(places.values.at(""), 0u);
  EXPECT_EQ(places.values.at("/b"), 6u);
  EXPECT_EQ(places.values.at("/b/0"), 7u);
  // A slash inside a key is written ~1 in a JSON pointer, so the key c/d does not look like two
  // steps.
  EXPECT_EQ(places.values.at("/b/1/c~1d"), text.find("true"));
  EXPECT_EQ(places.keys.at("/a"), text.find("\"a\""));
  EXPECT_EQ(places.values.at("/a"), text.find("null"));
}

// A value nested `depth` arrays deep, made without copies (a copy recurses).
template <class Json>
Json DeepValue(size_t depth) {
  // Built from the inside out: each pass wraps the value so far in one more array, so a depth of 2
  // gives [[0]].
  Json value = 0;
  for (size_t i = 0; i < depth; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(JsonInput, QuotesAtMostAShortPrefix) {
  const std::string accents = Repeat("\xC3\xA9", 30);  // é, two bytes each
  // A quote holds at most 40 bytes of the dumped value, then an ellipsis if anything was cut. 38
  // letters and two quotation marks just fit. A long string keeps its opening mark and 39 letters.
  // With é the mark and 19 letters make 39 bytes, and a twentieth would end at 41, so the cut
  // comes before it rather than inside it. The long array keeps its bracket, 19 times "7," and one
  // more 7: 1 + 38 + 1 = 40.
  const struct {
    const char* name;
    nlohmann::json value;
    std::string quote;
  } cases[] = {
      {"a number", 2.5, "2.5"},
      {"a short array", {1, 2, 3}, "[1,2,3]"},
      {"an object", {{"a", {true, nullptr}}}, R"({"a":[true,null]})"},
      {"a string", "three", "\"three\""},
      {"control characters", "a\nb\"c", R"("a\nb\"c")"},
      {"40 bytes", Repeat("x", 38), "\"" + Repeat("x", 38) + "\""},
      {"a long string", Repeat("x", 1 << 20), "\"" + Repeat("x", 39) + "…"},
      {"cut before a character", accents, "\"" + Repeat("\xC3\xA9", 19) + "…"},
      {"a long array", nlohmann::json(std::vector<int>(100000, 7)), "[" + Repeat("7,", 19) + "7…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteJson(c.value), c.quote) << c.name;
    EXPECT_EQ(QuoteJson(nlohmann::ordered_json(c.value)), c.quote) << c.name;
  }
  // Deeper than any parsed input may be, as a value built in code can be.
  EXPECT_EQ(QuoteJson(DeepValue<nlohmann::json>(100000)), Repeat("[", 40) + "…");
  // The value goes in as a temporary and is not copied on the way, since copying would recurse
  // 100000 levels.
  EXPECT_EQ(QuoteJson(DeepValue<nlohmann::ordered_json>(100000)), Repeat("[", 40) + "…");
  EXPECT_EQ(QuoteText("BRANCH_LEVELS"), "\"BRANCH_LEVELS\"");
  EXPECT_EQ(QuoteText("caf\xFF"), "\"caf\xEF\xBF\xBD\"");  // U+FFFD for the byte
  EXPECT_EQ(QuoteText(Repeat("k", 5000)), "\"" + Repeat("k", 39) + "…");
}

TEST(JsonInput, TellsUtf8) {
  // The overlong forms would decode to 0x2F, the slash, which must be written in one byte. ED A0
  // 80 would be U+D800, the first surrogate, and F4 90 80 80 would be U+110000, one past the last
  // code point. Checking only the lead and continuation bits would let all of these through.
  const struct {
    std::string text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain /api/build?format=glb", true},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8C\xB3", true},  // é … 🌳
      {"\xFF", false},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // an overlong '/'
      {"\xE0\x80\xAF", false},      // an overlong '/' in three bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},              // a continuation without a lead
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
}

}  // namespace
}  // namespace host
