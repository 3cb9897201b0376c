// Tests of the resource readers, on damaged copies of the module's resource folder (what the
// shipped folder holds is checked against the parameter table in tests/plugin).
#include "host/resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace host {
namespace {

namespace fs = std::filesystem;

// As the build lays it out beside the module: the description is written there.
const fs::path SHIPPED = SYLVEK_MODULE_DIR;
const char* STRINGS = "res/strings_en-US/c4d_strings.json";
const char* DESCRIPTION = "res/description/Osylvek.json";
const char* LABELS = "res/strings_en-US/description/Osylvek.json";

// Binary mode keeps the bytes as stored, so offsets found in the text are offsets in the file. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so a load on the next
// line reads the new text in full. Truncation matters where the new text is shorter than the old.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// "line:col" of the first occurrence of needle, counted from 1.
std::string LineColOf(const std::string& text, const std::string& needle) {
  // For a text of an opening brace, a newline, two spaces and then the needle, at is 4: one
  // newline precedes it, so the line is 2, and that newline is at 1, so the column is 4 - 1 = 3.
  // Columns count bytes, not characters.
  size_t at = text.find(needle);
  // No real position equals this string, so a needle missing from the text fails the caller's
  // comparison.
  if (at == std::string::npos) return "<not found>";
  size_t line = 1 + std::count(text.begin(), text.begin() + at, '\n');
  // At offset 0 the search has to be skipped: at - 1 would wrap round to npos and rfind would look
  // through the whole text, finding a newline after the needle.
  size_t lineStart = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  size_t column = lineStart == std::string::npos ? at + 1 : at - lineStart;
  return std::to_string(line) + ":" + std::to_string(column);
}

// A fresh copy of the shipped resource folder under the system's temporary folder.
class DamagedFolder : public testing::Test {
 protected:
  // The process id and the test name keep runs and tests apart; clearing first drops what an
  // earlier process with the same id may have left. The folder must exist before the copy, which
  // creates res itself but not its parents.
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    module_ = fs::temp_directory_path() / ("sylvek_resources_test-" + std::to_string(getpid())) /
              info->name();
    fs::remove_all(module_);
    fs::create_directories(module_);
    fs::copy(SHIPPED / "res", module_ / "res", fs::copy_options::recursive);
  }
  // Removes the folder of the whole process, one level above this test's own; the next test's
  // SetUp creates it again.
  void TearDown() override { fs::remove_all(module_.parent_path()); }

  fs::path module_;
};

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
      // rfind with position 0 can match only at the start, so this is a starts-with test.
      EXPECT_EQ(folder.error.message.rfind(folder.error.file + ":", 0), 0u) << folder.error.message;
    }
    // Put back before the next file is cut, so that one file at a time is damaged; the load after
    // the loop shows that the folder is accepted again once all three are whole.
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

// Each needle must be long enough for its first occurrence to be the intended one: after 1001
// becomes 1000 the bare number could match the other entry, so the needle runs on into BRANCH_MAX.
// A missing field or label is located at the opening brace of the object that lacks it, and a
// reversed range at its max: with min 65 and max 64 the needle is "64}". 3000000000 is above the
// int32 limit 2147483647, and 1e400 is above the largest double, about 1.8e308.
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
      // Stops when the shipped file no longer holds the text to replace; calling replace at npos
      // would throw out_of_range.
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
    // The expected start is the path, line and column, looked up in the damaged text because the
    // replacement moves what follows it and is often itself the thing pointed at. Rows with an
    // empty at check the path alone.
    std::string place = path.string() + ":";
    if (!damage.at.empty()) place += LineColOf(damaged, damage.at) + ":";
    EXPECT_EQ(folder.error.message.rfind(place, 0), 0u) << folder.error.message;
    EXPECT_NE(folder.error.message.find(damage.says), std::string::npos) << folder.error.message;
    // The rows are independent: each starts from the original text, and a damaged file left here
    // would spoil the next row's load.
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
