// Fuzzes the string table reader: a refusal names the file and a reason; a table read back
// from its own JSON is the same table.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/check.h"
#include "fuzz/resource_files.h"
#include "host/resources.h"

namespace {

// The message has to start with the file and a colon and go on for at least two characters more.
// The reason must also have a name that is not empty, seen from its first character.
void CheckRefusal(const host::ResourceError& error, const std::string& file) {
  FUZZ_CHECK(error.file == file, error.message.c_str());
  FUZZ_CHECK(error.message.starts_with(file + ":"), error.message.c_str());
  FUZZ_CHECK(error.message.size() > file.size() + 2, "a refusal without a reason");
  FUZZ_CHECK(*host::ResourceFailureName(error.reason) != '\0', "a failure without a name");
}

// JSON keys are strings, so each id is written in decimal: 7 becomes "7", which the reader has to
// turn back into the same number.
std::string TableJson(const host::StringTable& table) {
  nlohmann::json strings = nlohmann::json::object();
  for (const auto& [id, text] : table.strings) strings[std::to_string(id)] = text;
  return nlohmann::json{{"format", "sylvek-strings/1"}, {"strings", strings}}.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path path = fuzz::ScratchFolder() / "c4d_strings.json";
  fuzz::WriteFile(path, data, size);
  host::ResourceResult<host::StringTable> table = host::LoadStringTable(path);
  if (!table) {
    CheckRefusal(table.error, path.string());
    return 0;
  }
  for (const auto& [id, text] : table.value->strings) {
    FUZZ_CHECK(!text.empty(), "an empty string was accepted");
    // Compares addresses: the lookup must find the entry in this table, not an equal text
    // elsewhere.
    FUZZ_CHECK(host::FindString(*table.value, id) == &text, "FindString misses an id");
  }
  const std::string again = TableJson(*table.value);
  // Replaces the input file; the first table stays in memory for the comparison.
  fuzz::WriteFile(path, reinterpret_cast<const uint8_t*>(again.data()), again.size());
  host::ResourceResult<host::StringTable> reread = host::LoadStringTable(path);
  // Has to come before the comparison, which uses a value that a refused read does not provide.
  FUZZ_CHECK(reread, reread.error.message.c_str());
  FUZZ_CHECK(reread.value->strings == table.value->strings, "the table changed on a round trip");
  return 0;
}
