// The forest file: a good one read whole, every broken field refused by name and rule.
#include "app/forest/forest_file.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// The first species leaves out its name and the second its weight and seeds, so this text also
// reads with optional fields absent. The numbers, 0.25 included, are exact in binary, which is why
// the test below can compare doubles with EXPECT_EQ.
constexpr const char* GOOD = R"({"seed": 3, "area": [100, 50], "count": 200, "spacing": 2,
  "scaleJitter": 0.25, "rotationJitter": 90, "lod": 3, "gpuInstancing": true,
  "species": [{"preset": "oak.json", "weight": 2, "seeds": [1, 8]},
              {"preset": "sub/birch.json", "name": "white birch"}]})";

TEST(ForestFile, ReadsEveryField) {
  ForestFile forest;
  std::string error;
  // The second argument names the file in messages and is not opened: the JSON comes from the
  // first. The third comes back unchanged as forest.folder.
  ASSERT_TRUE(ParseForestFile(GOOD, "f.json", "here", &forest, &error)) << error;
  EXPECT_EQ(forest.seed, 3u);
  EXPECT_EQ(forest.width, 100);
  EXPECT_EQ(forest.depth, 50);
  EXPECT_EQ(forest.count, 200);
  EXPECT_EQ(forest.spacing, 2);
  EXPECT_EQ(forest.scaleJitter, 0.25);
  EXPECT_EQ(forest.rotationJitter, 90);
  EXPECT_EQ(forest.lod, 3);
  EXPECT_TRUE(forest.gpuInstancing);
  // An ASSERT, because the lines below index the list and would read past its end if a species
  // were lost.
  ASSERT_EQ(forest.species.size(), 2u);
  // No name is given for this species, so it takes the preset's file name without the extension:
  // "oak.json" gives "oak".
  EXPECT_EQ(forest.species[0].name, "oak");
  EXPECT_EQ(forest.species[0].weight, 2);
  EXPECT_EQ(forest.species[0].firstSeed, 1);
  EXPECT_EQ(forest.species[0].lastSeed, 8);
  EXPECT_EQ(forest.species[1].name, "white birch");
  // The preset path stays as written, relative and with its subfolder; the folder is kept apart in
  // forest.folder.
  EXPECT_EQ(forest.species[1].preset, "sub/birch.json");
  EXPECT_EQ(forest.folder, "here");
}

// A forest file gives either count or density. Density is in trees per hectare and is turned into
// a count while parsing, so later code needs to look only at count: 200 m × 100 m is 20000 m², or
// 2 ha, and 2 × 150 = 300.
TEST(ForestFile, DensityGivesTheCount) {
  ForestFile forest;
  std::string error;
  ASSERT_TRUE(
      ParseForestFile(R"({"area": [200, 100], "density": 150, "species": [{"preset": "a.json"}]})",
                      "f.json", ".", &forest, &error))
      << error;
  EXPECT_EQ(forest.count, 300);  // 2 ha
}

// One refused file. The text should break a single rule, since a second fault could be the one
// reported and hide the first.
struct BadCase {
  const char* text;
  const char* expected;  // what the message must hold: the place, the field and the rule
};

class BadForestFile : public ::testing::TestWithParam<BadCase> {};

// The message is searched for the expected part, not compared whole, so a case can pin the line
// and column or leave them out. Each case starts from a fresh forest and an empty error, so
// nothing carries over from the case before.
TEST_P(BadForestFile, IsRefusedNamingTheFieldAndRule) {
  ForestFile forest;
  std::string error;
  EXPECT_FALSE(ParseForestFile(GetParam().text, "f.json", ".", &forest, &error));
  EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

// The valid rest of a bad file. It has to be a macro: the compiler joins adjacent string literals
// into one, which it would not do with a constant. It is undefined again after the cases.
#define SPECIES R"("species": [{"preset": "a.json"}])"
// Positions count from 1 and point at the offending value: in {"area": [0, 10] the 0 is the 11th
// character, hence 1:11. Where a text runs over two lines, the indentation inside the raw string
// counts too, so the 0 at 2:86 moves if that line is re-indented. The seed 3000000000 is a whole
// number but above the 32-bit limit, so it must be refused rather than wrapped. The last two cases
// fail as JSON, one for a repeated key and one for text that ends too early.
INSTANTIATE_TEST_SUITE_P(
    Fields, BadForestFile,
    ::testing::Values(
        BadCase{"[1]", "f.json:1:1: forest file: must be a JSON object"},
        BadCase{R"({"area": [10, 10], "count": 1, )" SPECIES R"(, "colour": 1})",
                "colour: is not a field of a forest file"},
        BadCase{R"({"count": 1, )" SPECIES "}", "area: is missing"},
        BadCase{R"({"area": [0, 10], "count": 1, )" SPECIES "}",
                "f.json:1:11: area[0]: is 0; must be above 0 m"},
        BadCase{R"({"area": [10, -5], "count": 1, )" SPECIES "}",
                "area[1]: is -5; must be above 0"},
        BadCase{R"({"area": [10], "count": 1, )" SPECIES "}", "area: must be [x, z]"},
        BadCase{R"({"area": [10, 10], )" SPECIES "}", "count: is missing"},
        BadCase{R"({"area": [10, 10], "count": 1, "density": 4, )" SPECIES "}",
                "density: cannot go with count"},
        BadCase{R"({"area": [10, 10], "count": 0, )" SPECIES "}", "count: is 0; must be from 1"},
        BadCase{R"({"area": [10, 10], "count": 2.5, )" SPECIES "}",
                "count: 2.5 is not a whole number"},
        BadCase{R"({"area": [10, 10], "count": 50, "spacing": 3, )" SPECIES "}",
                "spacing: 3 m leaves room for about 5 trees on the area, not the 50 asked for"},
        BadCase{R"({"area": [10, 10], "count": 1, "scaleJitter": 1, )" SPECIES "}",
                "scaleJitter: is 1; must be from 0 to 0.9"},
        BadCase{R"({"area": [10, 10], "count": 1, "rotationJitter": -1, )" SPECIES "}",
                "rotationJitter: is -1; must be from 0 to 180 degrees"},
        BadCase{R"({"area": [10, 10], "count": 1, "lod": 7, )" SPECIES "}",
                "lod: is 7; must be from 1 to 6"},
        BadCase{R"({"area": [10, 10], "count": 1, "gpuInstancing": 1, )" SPECIES "}",
                "gpuInstancing: 1 is not true or false"},
        BadCase{R"({"area": [10, 10], "count": 1, "species": []})",
                "species: must be a list of at least one species"},
        BadCase{R"({"area": [10, 10], "count": 1, "species": [{"weight": 1}]})",
                "species[0].preset: must be the path of a preset file"},
        BadCase{R"({"area": [10, 10], "count": 1,
                    "species": [{"preset": "a.json"}, {"preset": "b.json", "weight": 0}]})",
                "f.json:2:86: species[1].weight: is 0; must be above 0"},
        BadCase{
            R"({"area": [10, 10], "count": 1, "species": [{"preset": "a.json", "weight": -2}]})",
            "species[0].weight: is -2; must be above 0"},
        BadCase{
            R"({"area": [10, 10], "count": 1, "species": [{"preset": "a.json", "seeds": [5, 2]}]})",
            "species[0].seeds: is reversed: 5 is above 2"},
        BadCase{
            R"({"area": [10, 10], "count": 1, "species": [{"preset": "a.json", "seeds": [1]}]})",
            "species[0].seeds: must be [first, last]"},
        BadCase{
            R"({"area": [10, 10], "count": 1, "species": [{"preset": "a.json", "seeds": [0, 3000000000]}]})",
            "species[0].seeds[1]: is 3000000000; must be from -2147483648 to 2147483647"},
        BadCase{R"({"area": [10, 10], "count": 1, "species": [{"preset": "a.json", "kind": 1}]})",
                "kind: is not a field of a species"},
        BadCase{R"({"area": [10, 10], "count": 1, )" SPECIES R"(, "count": 2})",
                "key \"count\" given twice"},
        BadCase{R"({"area": [10, 10], "count": 1,)", "not valid JSON"}));
#undef SPECIES

}  // namespace
}  // namespace app
