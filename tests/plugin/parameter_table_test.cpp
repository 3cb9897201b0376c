// The parameter table against what the host reads: the description the build writes from it,
// the labels kept beside it, the growth's fixed capacities and the records' module-load values.
#include "source/plugin/parameter_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "host/resources.h"
#include "source/growth/records.h"
#include "source/plugin/parameters.h"

namespace sylvek {
namespace {

namespace fs = std::filesystem;

const fs::path MODULE = SYLVEK_MODULE_DIR;
const fs::path LABELS =
    fs::path(SYLVEK_SOURCE_DIR) / "resources/res/strings_en-US/description/Osylvek.json";

TEST(ModuleResources, NameTheObjectAndDescribeEveryRowOfTheTableAndNothingElse) {
  host::ResourceResult<host::ResourceFolder> folder = host::LoadResourceFolder(MODULE);
  ASSERT_TRUE(folder) << folder.error.message << " (is the default target sylvek_resources built?)";
  const std::string* name = host::FindString(folder.value->strings, 20000);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name, "Sylvek");

  const host::Description* description = host::FindDescription(*folder.value, "Osylvek");
  ASSERT_NE(description, nullptr);
  ASSERT_EQ(description->groups.size(), GROUPS.size());
  for (size_t g = 0; g < GROUPS.size(); ++g) {
    EXPECT_EQ(description->groups[g].name, GROUPS[g]);
    EXPECT_FALSE(description->groups[g].label.empty()) << GROUPS[g];
  }
  ASSERT_EQ(description->parameters.size(), PARAMETERS.size());
  for (size_t r = 0; r < PARAMETERS.size(); ++r) {
    const Parameter& row = PARAMETERS[r];
    const host::ParameterDescription& shown = description->parameters[r];
    SCOPED_TRACE(std::string(row.identifier));
    EXPECT_EQ(shown.id, row.id);
    EXPECT_EQ(shown.identifier, row.identifier);
    EXPECT_EQ(shown.type, row.type);
    EXPECT_EQ(shown.group, row.group);
    EXPECT_EQ(shown.unit, row.unit);
    EXPECT_EQ(shown.min, row.min);
    EXPECT_EQ(shown.max, row.max);
    EXPECT_EQ(shown.readOnly, row.readOnly);
    EXPECT_FALSE(shown.label.empty());
    // What the build writes itself is shown under Info, and nothing else is.
    EXPECT_EQ(row.readOnly, row.group == "Info");
  }
}

TEST(ModuleResources, EveryRowHasALabelAndEveryLabelARow) {
  std::ifstream in(LABELS);
  ASSERT_TRUE(in) << LABELS;
  const nlohmann::json labels = nlohmann::json::parse(in);
  std::set<std::string> rows, labelled;
  for (const Parameter& row : PARAMETERS) rows.insert(std::to_string(row.id));
  for (const auto& [id, label] : labels.at("labels").items()) {
    labelled.insert(id);
    EXPECT_TRUE(rows.contains(id)) << "the label of " << id << " belongs to no row";
    EXPECT_TRUE(label.is_string() && !label.get<std::string>().empty()) << id;
  }
  for (const Parameter& row : PARAMETERS) {
    EXPECT_TRUE(labelled.contains(std::to_string(row.id))) << row.identifier << " has no label";
  }
  std::set<std::string> groups;
  for (const auto& [group, label] : labels.at("groups").items()) groups.insert(group);
  EXPECT_EQ(groups, std::set<std::string>(GROUPS.begin(), GROUPS.end()));
}

// The growth has fixed capacities; the ranges must keep every setting inside them.
TEST(ParameterTable, RangesKeepTheGrowthWithinItsCapacities) {
  auto range = [](int32_t id) {
    const Parameter* row = FindParameter(id);
    EXPECT_TRUE(row && row->min && row->max) << id;
    return row && row->min && row->max ? std::pair(*row->min, *row->max) : std::pair(0.0, 1e9);
  };
  for (auto [levels, segments] :
       {std::pair(BRANCH_LEVELS, BRANCH_SEGMENTS), std::pair(ROOT_LEVELS, ROOT_SEGMENTS)}) {
    EXPECT_GE(range(levels).first, 0);
    EXPECT_GE(range(segments).first, 0);
    EXPECT_LE(range(levels).second * range(segments).second, PATH_CAPACITY);
  }
  EXPECT_GE(range(BRANCH_SIDES).first, 3);
  EXPECT_LE(range(BRANCH_SIDES).second, RING_CAPACITY);
  // The leaf segment clamp writes back levels × segments − 1, which may be −1.
  EXPECT_LE(range(LEAF_SEGMENTS).first, -1);
  EXPECT_GE(range(LEAF_SEGMENTS).second,
            range(BRANCH_LEVELS).second * range(BRANCH_SEGMENTS).second - 1);
  EXPECT_EQ(FindParameter(4020), nullptr);
}

// Every writable row can be left out of a container, so it needs a default to read; and a
// value the host writes into a new object must lie in the range the host shows.
TEST(ParameterTable, WritableRowsHaveAReadingDefaultAndInitialValuesLieInTheirRanges) {
  for (const Parameter& row : PARAMETERS) {
    SCOPED_TRACE(std::string(row.identifier));
    if (row.readOnly) continue;
    EXPECT_NE(row.readingDefault.kind, Default::Kind::None);
    if (!row.initialValue.IsNumber()) continue;
    EXPECT_GE(row.initialValue.number, row.min.value_or(-INFINITY));
    EXPECT_LE(row.initialValue.number, row.max.value_or(INFINITY));
  }
}

TEST(ParameterTable, RecordsHoldTheRecordDefaultsAtModuleLoad) {
  const BuildInput fresh;
  for (const Parameter& row : PARAMETERS) {
    if (row.field.empty()) continue;
    EXPECT_EQ(FieldValue(fresh, row), row.recordDefault.number) << row.identifier;
  }
}

}  // namespace
}  // namespace sylvek
