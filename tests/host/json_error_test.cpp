// Tests of the one JSON parse-error message: the place where the text breaks, the library's
// reason without its own lead, and only printable ASCII in the message.
#include "host/json_error.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace host {
namespace {

// The message for `text` as JSON, or "parsed" when it parses.
template <class Json>
std::string MessageOf(const std::string& text, std::optional<size_t> offset = std::nullopt) {
  try {
    [[maybe_unused]] const Json parsed = Json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return JsonErrorMessage("tree.json", text, e, offset);
  }
  return "parsed";
}

TEST(JsonErrorMessage, NamesThePlaceAndTheReason) {
  const struct {
    const char* name;
    std::string text;
    std::optional<size_t> offset;
    std::string message;
  } cases[] = {
      {"extra comma", "{\"parameters\": {\n  \"BRANCH_LEVELS\": 5,,\n}}\n", std::nullopt,
       "tree.json:2:22: not valid JSON: syntax error while parsing object key - unexpected ','; "
       "expected string literal"},
      {"nothing", "", std::nullopt,
       "tree.json:1:1: not valid JSON: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"cut short", "{\"a\": ", std::nullopt,
       "tree.json:1:7: not valid JSON: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"number beyond a double", "[1, 1e999]", std::nullopt,
       "tree.json: not valid JSON: number overflow parsing '1e999'"},
      {"number beyond a double, placed", "[1, 1e999]", 4,
       "tree.json:1:5: not valid JSON: number overflow parsing '1e999'"},
      {"bytes outside ASCII", "[\"caf\xC3\xA9\", \"\xFF\"]", std::nullopt,
       "tree.json:1:12: not valid JSON: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '\"\\xff'"},
      // The token the library quotes is the whole string so far: only its end is kept.
      {"a long string", "[\"" + std::string(100, 'x') + "\xFF\"]", std::nullopt,
       "tree.json:1:103: not valid JSON: syntax error while parsing value - invalid string: "
       "ill-formed UTF-8 byte; last read: '…" +
           std::string(39, 'x') + "\\xff'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf<nlohmann::json>(c.text, c.offset), c.message) << c.name;
    EXPECT_EQ(MessageOf<nlohmann::ordered_json>(c.text, c.offset), c.message) << c.name;
  }
}

}  // namespace
}  // namespace host
