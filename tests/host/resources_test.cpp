// Tests of the resource readers: the shipped folder, and damaged copies of it.
#include "host/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace host {
namespace {

namespace fs = std::filesystem;

const fs::path SHIPPED_SOURCE = fs::path(SYLVEK_SOURCE_DIR) / "resources";
const char* STRINGS = "res/strings_en-US/c4d_strings.json";
const char* DESCRIPTION = "res/description/Osylvek.json";
const char* LABELS = "res/strings_en-US/description/Osylvek.json";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// "line:col" of the first occurrence of needle, counted from 1.
std::string LineColOf(const std::string& text, const std::string& needle) {
  size_t at = text.find(needle);
  if (at == std::string::npos) return "<not found>";
  size_t line = 1 + std::count(text.begin(), text.begin() + at, '\n');
  size_t lineStart = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  size_t column = lineStart == std::string::npos ? at + 1 : at - lineStart;
  return std::to_string(line) + ":" + std::to_string(column);
}

// A fresh copy of the shipped resource folder under the system's temporary folder.
class DamagedFolder : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    module_ = fs::temp_directory_path() / "sylvek_resources_test" / info->name();
    fs::remove_all(module_);
    fs::create_directories(module_);
    fs::copy(SHIPPED_SOURCE / "res", module_ / "res", fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(module_); }

  fs::path module_;
};

struct ExpectedParameter {
  int32_t id;
  const char* identifier;
  ParameterType type;
};

constexpr ParameterType I = ParameterType::Int32;
constexpr ParameterType F = ParameterType::Float;
constexpr ParameterType B = ParameterType::Bool;

const ExpectedParameter EXPECTED[] = {
    {999, "INFO_VERSION", ParameterType::String},
    {1000, "BRANCH_LEVELS", I},
    {1001, "BRANCH_MAX_DEPTH", I},
    {1002, "BRANCH_CHILDREN", I},
    {1003, "BRANCH_TILT", F},
    {1004, "BRANCH_TWIST", F},
    {1005, "BRANCH_LENGTH_RATIO", F},
    {1006, "BRANCH_CHILD_SCALE", F},
    {1007, "BRANCH_LENGTH", F},
    {1008, "BRANCH_RADIUS", F},
    {1009, "BRANCH_MIN_RADIUS", F},
    {1010, "BRANCH_SIDES", I},
    {1011, "BRANCH_SEGMENTS", I},
    {1012, "BRANCH_BEND_X", F},
    {1013, "BRANCH_BEND_Z", F},
    {1014, "BRANCH_WOBBLE", F},
    {1015, "LEAF_RATIO", I},
    {1016, "BRANCH_GRAVITY", F},
    {1017, "LEAF_ALIGN", F},
    {1018, "BRANCH_LIMIT_DEPTH", B},
    {1019, "BRANCH_PARAM_1019", F},
    {1020, "OUTPUT_MESH", B},
    {1021, "OUTPUT_LEAVES", B},
    {1022, "BRANCH_BARE_LEVELS", I},
    {1023, "LEAF_ROLL", F},
    {1024, "LEAF_PITCH", F},
    {1025, "LEAF_SEGMENTS", I},
    {1026, "LEAF_SPIN", F},
    {1027, "LEAF_SCALE_GRADIENT", I},
    {1028, "LEAF_COUNT", I},
    {3000, "BOUNDS_MIN", ParameterType::Vector},
    {3001, "BOUNDS_MAX", ParameterType::Vector},
    {4000, "ROOT_LENGTH", F},
    {4001, "ROOT_RADIUS", F},
    {4002, "ROOT_LEVELS", I},
    {4003, "ROOT_CHILDREN", I},
    {4004, "ROOT_TILT", F},
    {4005, "ROOT_TWIST", F},
    {4006, "ROOT_LENGTH_RATIO", F},
    {4007, "ROOT_CHILD_SCALE", F},
    {4008, "ROOT_FIRST_TILT", F},
    {4009, "ROOT_SEGMENTS", I},
    {4010, "ROOT_BEND_X", F},
    {4011, "ROOT_BEND_Z", F},
    {4012, "ROOT_GRAVITY", F},
    {4013, "ROOT_WOBBLE", F},
    {4014, "ROOT_BARE_LEVELS", I},
    {4015, "ROOT_MAX_DEPTH", I},
    {4016, "ROOT_MIN_RADIUS", F},
    {4017, "ROOT_LIMIT_DEPTH", B},
    {4018, "ROOT_OFFSET", F},
    {4019, "ROOT_ENABLE", B},
    {4021, "BRANCH_LENGTH_VARIATION", F},
    {4022, "BRANCH_TILT_VARIATION", F},
    {4023, "BRANCH_TWIST_VARIATION", F},
    {4024, "BRANCH_SKIP", F},
    {4025, "LEAF_ROLL_VARIATION", F},
    {4026, "LEAF_PITCH_VARIATION", F},
    {4027, "LEAF_SKIP", F},
    {4028, "LEAF_SPIN_VARIATION", F},
    {4029, "ROOT_LENGTH_VARIATION", F},
    {4030, "ROOT_TILT_VARIATION", F},
    {4031, "ROOT_TWIST_VARIATION", F},
    {4032, "ROOT_SKIP", F},
};

// The float parameters that hold radians.
const std::set<int32_t> ANGLES = {1003, 1004, 1012, 1013, 1023, 1024,
                                  1026, 4004, 4005, 4008, 4010, 4011};

TEST(ShippedResources, NameTheObjectAndDescribeEveryParameter) {
  const fs::path module = SYLVEK_MODULE_DIR;
  ResourceResult<ResourceFolder> folder = LoadResourceFolder(module);
  ASSERT_TRUE(folder) << folder.error.message << " (is the default target sylvek_resources built?)";

  const std::string* name = FindString(folder.value->strings, 20000);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name, "Sylvek");

  const Description* description = FindDescription(*folder.value, "Osylvek");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->parameters.size(), std::size(EXPECTED));
  for (const ExpectedParameter& expected : EXPECTED) {
    const ParameterDescription* parameter = FindParameter(*description, expected.id);
    ASSERT_NE(parameter, nullptr) << expected.id;
    EXPECT_EQ(parameter->identifier, expected.identifier);
    EXPECT_EQ(parameter->type, expected.type) << expected.identifier;
    EXPECT_FALSE(parameter->label.empty()) << expected.identifier;
    EXPECT_EQ(parameter->unit == "degrees", ANGLES.contains(expected.id)) << expected.identifier;
    EXPECT_EQ(parameter->readOnly, parameter->group == "Info") << expected.identifier;
  }
}

// The growth has fixed capacities; the ranges must keep every setting inside them.
TEST(ShippedResources, RangesKeepTheGrowthWithinItsCapacities) {
  ResourceResult<Description> description =
      LoadDescription(SHIPPED_SOURCE / DESCRIPTION, SHIPPED_SOURCE / LABELS);
  ASSERT_TRUE(description) << description.error.message;
  auto range = [&](int32_t id) {
    const ParameterDescription* parameter = FindParameter(*description.value, id);
    EXPECT_TRUE(parameter && parameter->min && parameter->max) << id;
    return parameter && parameter->min && parameter->max
               ? std::pair(*parameter->min, *parameter->max)
               : std::pair(0.0, 1e9);
  };
  for (auto [levels, segments] : {std::pair(1000, 1011), std::pair(4002, 4009)}) {
    EXPECT_GE(range(levels).first, 0);
    EXPECT_GE(range(segments).first, 0);
    EXPECT_LE(range(levels).second * range(segments).second, 1600);
  }
  EXPECT_GE(range(1010).first, 3);
  EXPECT_LE(range(1010).second, 64);
  // The leaf segment clamp writes back levels × segments − 1, which may be −1.
  EXPECT_LE(range(1025).first, -1);
  EXPECT_GE(range(1025).second, range(1000).second * range(1011).second - 1);
  EXPECT_EQ(FindParameter(*description.value, 4020), nullptr);
}

TEST_F(DamagedFolder, EveryTruncationIsRefusedAtItsFile) {
  for (const char* file : {STRINGS, DESCRIPTION, LABELS}) {
    const std::string whole = ReadAll(module_ / file);
    const size_t closing = whole.rfind('}');
    // Every prefix that stops before the closing brace is unfinished JSON.
    for (size_t length = 0; length <= closing; length += (length < 64 ? 1 : 29)) {
      WriteAll(module_ / file, whole.substr(0, length));
      ResourceResult<ResourceFolder> folder = LoadResourceFolder(module_);
      ASSERT_FALSE(folder) << file << " cut at " << length;
      EXPECT_EQ(folder.error.reason, ResourceFailure::InvalidJson) << folder.error.message;
      EXPECT_EQ(folder.error.file, (module_ / file).string());
      EXPECT_EQ(folder.error.message.rfind(folder.error.file + ":", 0), 0u) << folder.error.message;
    }
    WriteAll(module_ / file, whole);
  }
  EXPECT_TRUE(LoadResourceFolder(module_));
}

struct Damage {
  const char* what;
  const char* file;
  std::string from;  // first occurrence replaced; empty replaces the whole file
  std::string to;
  ResourceFailure reason;
  std::string at;    // the error points at the first occurrence of this in the damaged file
  std::string says;  // part of the message
};

const Damage DAMAGES[] = {
    {"string min", DESCRIPTION, R"("min": 0, "max": 40})", R"("min": "0", "max": 40})",
     ResourceFailure::WrongType, R"("0")", R"(expected a number for "min")"},
    {"fractional id", DESCRIPTION, R"("id": 1002)", R"("id": 1002.5)", ResourceFailure::WrongType,
     "1002.5", R"(expected an integer for "id")"},
    {"huge id", DESCRIPTION, R"("id": 1002)", R"("id": 3000000000)", ResourceFailure::BadValue,
     "3000000000", "int32"},
    {"duplicate id", DESCRIPTION, R"("id": 1001)", R"("id": 1000)", ResourceFailure::Duplicate,
     R"(1000, "identifier": "BRANCH_MAX)", "id 1000 given twice"},
    {"duplicate key", DESCRIPTION, R"("id": 1002, )", R"("id": 1002, "id": 1002, )",
     ResourceFailure::Duplicate, R"("id": 1002, "identifier")", R"(key "id" given twice)"},
    {"unknown type", DESCRIPTION, R"("type": "int32")", R"("type": "int64")",
     ResourceFailure::UnknownType, R"("int64")", "unknown type"},
    {"missing identifier", DESCRIPTION, R"("identifier": "BRANCH_CHILDREN", )", "",
     ResourceFailure::MissingField, R"({"id": 1002)", R"(missing "identifier")"},
    {"misspelt field", DESCRIPTION, R"("readOnly")", R"("readonly")", ResourceFailure::UnknownField,
     R"("readonly")", R"(unknown field "readonly")"},
    {"min above max", DESCRIPTION, R"("min": 3, "max": 64)", R"("min": 65, "max": 64)",
     ResourceFailure::BadRange, "64}", "below"},
    {"fractional int32 bound", DESCRIPTION, R"("min": 3, "max": 64)", R"("min": 3.5, "max": 64)",
     ResourceFailure::BadRange, "3.5", "int32"},
    {"range on a bool", DESCRIPTION, R"("type": "bool", "group": "Trunk and branches")",
     R"("type": "bool", "group": "Trunk and branches", "min": 0)", ResourceFailure::BadRange,
     R"("min": 0})", "has no range"},
    {"degrees on an int32", DESCRIPTION, R"("type": "int32", "group": "Trunk and branches")",
     R"("type": "int32", "group": "Trunk and branches", "unit": "degrees")",
     ResourceFailure::BadValue, R"("degrees")", "does not suit"},
    {"unknown group", DESCRIPTION, R"("group": "Roots")", R"("group": "Rots")",
     ResourceFailure::BadValue, R"("Rots")", "groups"},
    {"number overflow", DESCRIPTION, R"("max": 40})", R"("max": 1e400})",
     ResourceFailure::InvalidJson, "", "1e400"},
    {"other format", DESCRIPTION, "sylvek-description/1", "sylvek-description/2",
     ResourceFailure::WrongFormat, R"("sylvek-description/2")", "format"},
    {"other name", DESCRIPTION, R"("name": "Osylvek")", R"("name": "Other")",
     ResourceFailure::BadValue, R"("Other")", "file name"},
    {"missing label", LABELS, ",\n    \"1001\": \"Maximum depth\"", "",
     ResourceFailure::MissingLabel, "{\n    \"999\"", "no label for id 1001 (BRANCH_MAX_DEPTH)"},
    {"label of an unknown id", LABELS, R"("999")", R"("998")", ResourceFailure::UnknownId,
     R"("998")", "998"},
    {"numeric label", LABELS, R"("1000": "Levels")", R"("1000": 5)", ResourceFailure::WrongType,
     "5,", "expected a string"},
    {"label key not an id", LABELS, R"("1000")", R"("x1000")", ResourceFailure::BadValue,
     R"("x1000")", "not an int32 id"},
    {"missing group label", LABELS, "\"Output\": \"Output\",\n    ", "",
     ResourceFailure::MissingLabel, "{\n    \"Trunk", R"(group "Output")"},
    {"strings as a list", STRINGS, R"("Sylvek")", R"(["Sylvek"])", ResourceFailure::WrongType,
     R"(["Sylvek"])", "expected a string"},
    {"string id not canonical", STRINGS, R"("20000")", R"("2e4")", ResourceFailure::BadValue,
     R"("2e4")", "not an int32 id"},
    {"string given twice", STRINGS, R"("Sylvek")", R"("Sylvek", "20000": "Other")",
     ResourceFailure::Duplicate, R"("20000": "Other")", "given twice"},
    {"table is an array", STRINGS, "", "[1, 2]", ResourceFailure::WrongType, "[1", "object"},
    {"not UTF-8", STRINGS, "Sylvek", "Sylv\xff", ResourceFailure::InvalidJson, "", "UTF-8"},
};

TEST_F(DamagedFolder, DamageIsNamedAndLocated) {
  for (const Damage& damage : DAMAGES) {
    SCOPED_TRACE(damage.what);
    const fs::path path = module_ / damage.file;
    const std::string original = ReadAll(path);
    std::string damaged = damage.to;
    if (!damage.from.empty()) {
      size_t at = original.find(damage.from);
      ASSERT_NE(at, std::string::npos);
      damaged = original;
      damaged.replace(at, damage.from.size(), damage.to);
    }
    WriteAll(path, damaged);

    ResourceResult<ResourceFolder> folder = LoadResourceFolder(module_);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error.reason, damage.reason)
        << ResourceFailureName(folder.error.reason) << ": " << folder.error.message;
    EXPECT_EQ(folder.error.file, path.string());
    std::string place = path.string() + ":";
    if (!damage.at.empty()) place += LineColOf(damaged, damage.at) + ":";
    EXPECT_EQ(folder.error.message.rfind(place, 0), 0u) << folder.error.message;
    EXPECT_NE(folder.error.message.find(damage.says), std::string::npos) << folder.error.message;
    WriteAll(path, original);
  }
}

TEST_F(DamagedFolder, MissingFilesAreNamed) {
  for (const char* file : {STRINGS, LABELS}) {
    SCOPED_TRACE(file);
    const fs::path path = module_ / file;
    const std::string original = ReadAll(path);
    fs::remove(path);
    ResourceResult<ResourceFolder> folder = LoadResourceFolder(module_);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error.reason, ResourceFailure::FileNotFound);
    EXPECT_EQ(folder.error.file, path.string());
    EXPECT_NE(folder.error.message.find(path.string()), std::string::npos);
    WriteAll(path, original);
  }
}

}  // namespace
}  // namespace host
