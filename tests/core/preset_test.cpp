// Presets read from hostile JSON: nesting and repeated keys refused at their place, and messages
// that quote only a short prefix of what they were given, however large or deep.
#include "app/core/preset.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

// Takes a string, so it can repeat text of more than one byte; zero times gives an empty string.
// It builds both the inputs and the prefixes expected in messages.
std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A catalogue of three parameters, one of each type a preset sets.
const Catalogue& TestCatalogue() {
  // Filled once, on the first call. The catalogue below is given its address, so it has to be
  // static as well.
  static const host::Description description = [] {
    host::Description d;
    d.name = "Otest";
    host::ParameterDescription levels;
    levels.id = 1000;
    levels.identifier = "BRANCH_LEVELS";
    levels.type = host::ParameterType::Int32;
    // These limits do not appear in the expected type errors, which name the full 32-bit range
    // instead.
    levels.min = 0;
    levels.max = 40;
    host::ParameterDescription tilt;
    tilt.id = 1001;
    tilt.identifier = "BRANCH_TILT";
    tilt.type = host::ParameterType::Float;
    tilt.unit = "degrees";
    host::ParameterDescription roots;
    roots.id = 1002;
    roots.identifier = "ROOT_ENABLE";
    roots.type = host::ParameterType::Bool;
    d.parameters = {levels, tilt, roots};
    return d;
  }();
  static const Catalogue catalogue{&description};
  return catalogue;
}

TEST(Preset, HostileTextIsRefusedWithAShortReason) {
  // With the two objects around it this nests 62 deep, under the limit of 64, so it passes the
  // depth check and is refused for its type.
  const std::string deepValue = Repeat("[", 60) + "5" + Repeat("]", 60);
  const std::string longText(1 << 20, 'x');
  // Depth and repeated keys are reported with line and column, other faults by name alone. In the
  // second case the text before the brackets takes 33 columns and opens two objects, so the 63rd
  // bracket, at column 96, is the first too deep. Quotes stop after 40 characters, and the opening
  // quotation mark of a string counts as one, hence 39 of x but 40 brackets.
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      // About 120 kB: it overflowed the stack when the message dumped the value.
      {"nested 70,000 deep", Repeat("[", 70000) + Repeat("]", 70000),
       "p.json:1:65: nested deeper than 64 arrays and objects"},
      {"a value nested 70,000 deep",
       R"({"parameters": {"BRANCH_LEVELS": )" + Repeat("[", 70000) + Repeat("]", 70000) + "}}",
       "p.json:1:96: nested deeper than 64 arrays and objects"},
      {"a deep value", R"({"parameters": {"BRANCH_LEVELS": )" + deepValue + "}}",
       "p.json: BRANCH_LEVELS takes a whole number from -2147483648 to 2147483647, not " +
           Repeat("[", 40) + "…"},
      {"a parameter twice", R"({"parameters": {"BRANCH_LEVELS": 99, "BRANCH_LEVELS": 2}})",
       R"(p.json:1:38: key "BRANCH_LEVELS" given twice)"},
      {"a key twice", "{\"leaves\": [],\n\"leaves\": [\"builtin\"]}",
       R"(p.json:2:1: key "leaves" given twice)"},
      {"a long text for a number", R"({"parameters": {"BRANCH_TILT": ")" + longText + "\"}}",
       "p.json: BRANCH_TILT takes a number (radians, or degrees as 42deg), not \"" +
           Repeat("x", 39) + "…"},
      {"a long key", "{\"" + longText + "\": 1}",
       "p.json: unknown key \"" + Repeat("x", 39) +
           "…; a preset has \"parameters\", \"leaves\", \"unit\" and "
           "\"materials\""},
      {"a long parameter name", R"({"parameters": {")" + longText + "\": 1}}",
       "p.json: unknown parameter \"" + Repeat("x", 39) + "…"},
      {"a misspelt name", R"({"parameters": {"BRANCH_LEVLS": 1}})",
       "p.json: unknown parameter BRANCH_LEVLS (did you mean BRANCH_LEVELS?)"},
      {"a name with a newline", "{\"parameters\": {\"A\\nB\": 1}}",
       "p.json: unknown parameter \"A\\nB\" (did you mean BRANCH_TILT?)"},
  };
  const PresetRules rules{&TestCatalogue(), false};
  for (const auto& c : cases) {
    // Made anew for each case, so no result or message carries over from the one before.
    Preset preset;
    std::string error;
    // A failure prints the case's name and not its text, which can be over a megabyte long.
    EXPECT_FALSE(ParsePreset(c.text, "p.json", rules, &preset, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// A setting comes without a file name, so its messages lack the p.json prefix that presets get.
TEST(Preset, SettingsQuoteAShortPrefixToo) {
  const PresetRules rules{&TestCatalogue(), false};
  ParameterEdit edit;
  std::string error;
  // The digits are quoted back as a string, so the quotation mark again leaves room for 39 of
  // them.
  EXPECT_FALSE(ParseSetting("BRANCH_LEVELS=" + Repeat("9", 5000), rules, &edit, &error));
  EXPECT_EQ(error, "BRANCH_LEVELS takes a whole number from -2147483648 to 2147483647, not \"" +
                       Repeat("9", 39) + "…");
  // With no equals sign the text is refused for its form, not as an unknown parameter.
  EXPECT_FALSE(ParseSetting(Repeat("N", 5000), rules, &edit, &error));
  EXPECT_EQ(error, "expected NAME=VALUE, not \"" + Repeat("N", 39) + "…");
}

}  // namespace
}  // namespace app
