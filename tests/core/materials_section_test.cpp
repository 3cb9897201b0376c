// Tests of a preset's materials section: what it reads, what it refuses and why, and that the
// preset written for a build reads back as the same looks.
#include "app/core/materials_section.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/core/preset.h"

namespace app {
namespace {

// Holds no parameters, since these tests set only materials. The catalogue is built from the
// address of description, so description is static and declared first: it is ready before the
// catalogue and, as statics are destroyed in reverse order, outlives it.
const Catalogue& NoParameters() {
  static const host::Description description;
  static const Catalogue catalogue{&description};
  return catalogue;
}

// Goes through the whole preset reader, so text must be a complete preset with the section under
// its "materials" key. The name p.json is what the expected messages start with.
bool Parse(const std::string& text, Preset* preset, std::string* error) {
  return ParsePreset(text, "p.json", {&NoParameters(), false}, preset, error);
}

TEST(MaterialsSection, ReadsEveryKey) {
  Preset preset;
  std::string error;
  ASSERT_TRUE(Parse(R"({"materials": {
      "bark": {"color": "#FF8000", "pattern": "plated", "texture": "b.png", "repeat": 3},
      "leaf": {"color": "#003366", "shape": "needles", "texture": "l.jpg"}}})",
                    &preset, &error))
      << error;
  const MaterialLooks& m = preset.output.materials;
  // Each pair of hex digits is divided by 255: 80 is 128, which gives 128/255 and not 0.5.
  EXPECT_EQ(m.bark.color, (std::array<float, 3>{1.0f, 128 / 255.0f, 0.0f}));
  EXPECT_EQ(m.bark.pattern, BarkPattern::Plated);
  EXPECT_EQ(m.bark.texture, "b.png");
  EXPECT_EQ(m.bark.repeat, 3);
  // 33 is 51 and 66 is 102, so 51/255 and 102/255 must equal the floats 0.2f and 0.4f exactly; the
  // arrays are compared with no tolerance.
  EXPECT_EQ(m.leaf.color, (std::array<float, 3>{0.0f, 0.2f, 0.4f}));
  EXPECT_EQ(m.leaf.shape, LeafShape::Needles);
  EXPECT_EQ(m.leaf.texture, "l.jpg");
}

TEST(MaterialsSection, LeftOutKeysKeepTheirDefaults) {
  const MaterialLooks defaults;
  // Keys are left out at each depth: no section, an empty section, an empty bark, and a leaf with
  // no bark beside it.
  for (const char* text : {R"({})", R"({"materials": {}})", R"({"materials": {"bark": {}}})",
                           R"({"materials": {"leaf": {"shape": "broadleaf"}}})"}) {
    Preset preset;
    std::string error;
    ASSERT_TRUE(Parse(text, &preset, &error)) << error;
    const MaterialLooks& m = preset.output.materials;
    EXPECT_EQ(m.bark.color, defaults.bark.color) << text;
    EXPECT_EQ(m.bark.pattern, defaults.bark.pattern) << text;
    // Compared with a literal 0, the value that has the count worked out from the trunk, so a
    // changed default fails here.
    EXPECT_EQ(m.bark.repeat, 0) << text;
    // The last text does give a shape, so this also pins broadleaf as the default.
    EXPECT_EQ(m.leaf.shape, defaults.leaf.shape) << text;
    EXPECT_TRUE(m.bark.texture.empty() && m.leaf.texture.empty()) << text;
  }
}

TEST(MaterialsSection, BadKeysAndValuesAreRefusedByName) {
  // Each case holds one fault, so its message does not depend on which check runs first. The
  // numbers -1 and 1001 lie one step outside the range of repeat, and "Needles" shows that names
  // are matched by case.
  const struct {
    const char* materials;
    std::string error;
  } cases[] = {
      {R"([])", "materials must be an object of \"bark\", \"leaf\", not []"},
      {R"({"wood": {}})", R"(unknown key "wood" in materials; it has "bark", "leaf")"},
      {R"({"bark": 3})",
       R"(materials.bark must be an object of "color", "pattern", "texture", "repeat", not 3)"},
      {R"({"bark": {"colour": "#000000"}})",
       R"(unknown key "colour" in materials.bark; it has "color", "pattern", "texture", "repeat")"},
      {R"({"leaf": {"pattern": "birch"}})",
       R"(unknown key "pattern" in materials.leaf; it has "color", "shape", "texture")"},
      {R"({"bark": {"color": "#12345"}})",
       R"(materials.bark.color takes a colour as "#rrggbb", not "#12345")"},
      {R"({"bark": {"color": "#12345g"}})",
       R"(materials.bark.color takes a colour as "#rrggbb", not "#12345g")"},
      {R"({"leaf": {"color": [1, 0, 0]}})",
       R"(materials.leaf.color takes a colour as "#rrggbb", not [1,0,0])"},
      {R"({"bark": {"pattern": "oak"}})",
       R"(materials.bark.pattern takes furrowed, smooth, birch, plated or fibrous, not "oak")"},
      {R"({"leaf": {"shape": "Needles"}})",
       R"(materials.leaf.shape takes broadleaf or needles, not "Needles")"},
      {R"({"bark": {"texture": ""}})",
       R"(materials.bark.texture takes the name of a PNG or JPEG file, not "")"},
      {R"({"leaf": {"texture": 7}})",
       R"(materials.leaf.texture takes the name of a PNG or JPEG file, not 7)"},
      {R"({"bark": {"repeat": -1}})",
       "materials.bark.repeat takes a whole number from 0 (worked out from the trunk) to 1000, "
       "not -1"},
      {R"({"bark": {"repeat": 1001}})",
       "materials.bark.repeat takes a whole number from 0 (worked out from the trunk) to 1000, "
       "not 1001"},
      {R"({"bark": {"repeat": 2.5}})",
       "materials.bark.repeat takes a whole number from 0 (worked out from the trunk) to 1000, "
       "not 2.5"},
  };
  for (const auto& c : cases) {
    Preset preset;
    std::string error;
    // The case text is only the value of the section, so it is wrapped first: [] becomes
    // {"materials": []}.
    EXPECT_FALSE(Parse(std::string(R"({"materials": )") + c.materials + "}", &preset, &error))
        << c.materials;
    // The whole message is compared, so a change to its wording or to a list of keys must be made
    // in the cases too.
    EXPECT_EQ(error, "p.json: " + c.error) << c.materials;
  }
}

// The preset written for a build names every look, and reads back as the same looks, so that
// a file's embedded preset rebuilds the same textures.
TEST(MaterialsSection, WrittenPresetReadsBackAsTheSameLooks) {
  OutputSettings output;
  output.materials.bark = {{0.9f, 0.85f, 0.8f}, BarkPattern::Birch, "bark.png", 5};
  // The empty texture stands for none given.
  output.materials.leaf = {{0.2f, 0.4f, 0.1f}, LeafShape::Needles, ""};
  const host::ParameterContainer container;
  const std::string text = PresetJson(container, NoParameters(), {"builtin"}, output);
  const nlohmann::json written = nlohmann::json::parse(text);
  EXPECT_EQ(written["materials"]["bark"]["color"], ColorText(output.materials.bark.color));
  EXPECT_EQ(written["materials"]["bark"]["pattern"], "birch");
  EXPECT_EQ(written["materials"]["leaf"]["shape"], "needles");
  // The key has to be left out, not written as "", because the reader refuses an empty texture
  // name and the preset would not read back.
  EXPECT_FALSE(written["materials"]["leaf"].contains("texture"));
  Preset preset;
  std::string error;
  ASSERT_TRUE(Parse(text, &preset, &error)) << error;
  const MaterialLooks& m = preset.output.materials;
  // Colours are compared as text because writing rounds them to steps of 1/255: 0.85 is written as
  // d9, which is 217, and reads back as about 0.851.
  EXPECT_EQ(ColorText(m.bark.color), ColorText(output.materials.bark.color));
  EXPECT_EQ(m.bark.pattern, BarkPattern::Birch);
  EXPECT_EQ(m.bark.texture, "bark.png");
  EXPECT_EQ(m.bark.repeat, 5);
  EXPECT_EQ(m.leaf.shape, LeafShape::Needles);
  // Written again, the text is the same.
  EXPECT_EQ(PresetJson(container, NoParameters(), {"builtin"}, preset.output), text);
}

TEST(MaterialsSection, ColoursAreWrittenToTheNearestStep) {
  // 0.5 * 255 is 127.5, which goes up to 128, or 80 in hex.
  EXPECT_EQ(ColorText({0, 0.5f, 1}), "#0080ff");
  // Values outside 0 to 1 are held to the ends, so -1 gives 00 and 2 gives ff; 0.42 * 255 is
  // 107.1, which gives 6b.
  EXPECT_EQ(ColorText({-1, 2, 0.42f}), "#00ff6b");
}

}  // namespace
}  // namespace app
