// Fuzzes the description reader with its labels file. An input holding a NUL byte is split
// there into description and labels; otherwise it is the description and the labels are the
// module's own. A description read is consistent and reads back the same from its own JSON.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "fuzz/check.h"
#include "fuzz/resource_files.h"
#include "host/resources.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Read on the first call and kept for the life of the process, so inputs without a NUL do not each
// open the file again.
const std::string& ModuleLabels() {
  static const std::string text = [] {
    std::ifstream in(SYLVEK_RESOURCE_DIR "/strings_en-US/description/Osylvek.json");
    // The empty braces make the end-of-stream iterator, so everything up to the end of the file is
    // copied, blanks and line ends included.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return text;
}

// Takes the groups first, because each parameter is then looked up among their names. The sets
// find duplicates by themselves: insert() returns false in `second` for a value already there.
void CheckDescription(const host::Description& d) {
  FUZZ_CHECK(d.name == "Osylvek", d.name.c_str());
  std::set<std::string> groups;
  for (const host::DescriptionGroup& g : d.groups) {
    FUZZ_CHECK(!g.name.empty() && !g.label.empty(), "a group without a name or label");
    FUZZ_CHECK(groups.insert(g.name).second, "a group given twice");
  }
  std::set<int32_t> ids;
  std::set<std::string> identifiers;
  for (const host::ParameterDescription& p : d.parameters) {
    FUZZ_CHECK(ids.insert(p.id).second, "an id given twice");
    FUZZ_CHECK(identifiers.insert(p.identifier).second, "an identifier given twice");
    FUZZ_CHECK(!p.identifier.empty() && !p.label.empty(), p.identifier.c_str());
    FUZZ_CHECK(groups.contains(p.group), p.identifier.c_str());
    // Applies only when both bounds are given, and equal bounds pass: min 3 with max 3 is a range
    // of one value.
    FUZZ_CHECK(!(p.min && p.max && *p.min > *p.max), p.identifier.c_str());
    if (p.type == host::ParameterType::Int32) {
      for (const std::optional<double>& bound : {p.min, p.max}) {
        // A bound of 2.5 fails, as its floor is 2, while -3.0 passes. An infinite bound passes
        // too, since its floor is itself.
        FUZZ_CHECK(!bound || std::floor(*bound) == *bound, "an int32 bound that is not whole");
      }
    }
    // Compares addresses, so the lookup must return this very element of d.parameters, not a copy
    // or another entry. That can hold for each parameter only because the ids were found unique
    // above.
    FUZZ_CHECK(host::FindParameter(d, p.id) == &p, "FindParameter misses an id");
  }
}

// Writes what the description file holds; the labels are left to LabelsJson. Groups and parameters
// go into arrays, which keep the order that Same() compares by.
std::string DescriptionJson(const host::Description& d) {
  json groups = json::array(), parameters = json::array();
  for (const host::DescriptionGroup& g : d.groups) groups.push_back(g.name);
  for (const host::ParameterDescription& p : d.parameters) {
    json entry = {{"id", p.id},
                  {"identifier", p.identifier},
                  {"type", host::TypeName(p.type)},
                  {"group", p.group},
                  {"readOnly", p.readOnly}};
    // An empty unit and an absent bound are left out rather than written as "" or null, so the
    // second read has to arrive at the same empty state from a missing key.
    if (!p.unit.empty()) entry["unit"] = p.unit;
    if (p.min) entry["min"] = *p.min;
    if (p.max) entry["max"] = *p.max;
    parameters.push_back(entry);
  }
  return json{{"format", "sylvek-description/1"},
              {"name", d.name},
              {"groups", groups},
              {"parameters", parameters}}
      .dump();
}

// Keys the group labels by name and the parameter labels by the id in decimal, so id 12 becomes
// "12". Two equal keys would overwrite one another, which is why CheckDescription has to pass
// first.
std::string LabelsJson(const host::Description& d) {
  json groups = json::object(), labels = json::object();
  for (const host::DescriptionGroup& g : d.groups) groups[g.name] = g.label;
  for (const host::ParameterDescription& p : d.parameters) labels[std::to_string(p.id)] = p.label;
  return json{{"format", "sylvek-description-strings/1"},
              {"name", d.name},
              {"groups", groups},
              {"labels", labels}}
      .dump();
}

// Compares entry by entry at the same index, so a changed order counts as a difference. The sizes
// are compared first, which keeps the indexing of b within its bounds.
bool Same(const host::Description& a, const host::Description& b) {
  if (a.name != b.name || a.groups.size() != b.groups.size() ||
      a.parameters.size() != b.parameters.size()) {
    return false;
  }
  for (size_t i = 0; i < a.groups.size(); ++i) {
    if (a.groups[i].name != b.groups[i].name || a.groups[i].label != b.groups[i].label) {
      return false;
    }
  }
  for (size_t i = 0; i < a.parameters.size(); ++i) {
    const host::ParameterDescription &p = a.parameters[i], &q = b.parameters[i];
    // The optional bounds differ when just one side has a value, and otherwise compare as exact
    // doubles, with no tolerance for digits lost in the JSON.
    if (p.id != q.id || p.identifier != q.identifier || p.type != q.type || p.group != q.group ||
        p.unit != q.unit || p.min != q.min || p.max != q.max || p.readOnly != q.readOnly ||
        p.label != q.label) {
      return false;
    }
  }
  return true;
}

void Write(const fs::path& path, const std::string& text) {
  fuzz::WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both files have the same name and are told apart by their folder. Each input reuses the two
  // paths and replaces what the last one left.
  const fs::path description = fuzz::ScratchFolder() / "description" / "Osylvek.json";
  const fs::path labels = fuzz::ScratchFolder() / "labels" / "Osylvek.json";
  const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  if (nul) {
    fuzz::WriteFile(description, data, static_cast<size_t>(nul - data));
    // Skips the NUL itself. In five bytes with the NUL at index 2, the description gets 2 bytes
    // and the labels 5 - 2 - 1 = 2. A NUL at the very end gives an empty labels file, and later
    // NULs stay in the labels.
    fuzz::WriteFile(labels, nul + 1, static_cast<size_t>(data + size - nul - 1));
  } else {
    fuzz::WriteFile(description, data, size);
    Write(labels, ModuleLabels());
  }
  host::ResourceResult<host::Description> read = host::LoadDescription(description, labels);
  if (!read) {
    const host::ResourceError& e = read.error;
    // Either file may be the one refused, but the error must name one of the two given, spelled as
    // it was passed in.
    FUZZ_CHECK(e.file == description.string() || e.file == labels.string(), e.file.c_str());
    FUZZ_CHECK(e.message.starts_with(e.file + ":"), e.message.c_str());
    FUZZ_CHECK(e.message.size() > e.file.size() + 2, "a refusal without a reason");
    return 0;
  }
  CheckDescription(*read.value);
  // JSON has no infinity: "1e400" reads as one, and so cannot be written back.
  for (const host::ParameterDescription& p : read.value->parameters) {
    // The JSON library writes a non-finite number as null, so the round trip would fail through no
    // fault of the reader. The checks above have already run on such a description.
    if ((p.min && !std::isfinite(*p.min)) || (p.max && !std::isfinite(*p.max))) return 0;
  }
  // Overwrites the fuzzed files; the first result stays in `read` to be compared with the second.
  Write(description, DescriptionJson(*read.value));
  Write(labels, LabelsJson(*read.value));
  host::ResourceResult<host::Description> again = host::LoadDescription(description, labels);
  FUZZ_CHECK(again, again.error.message.c_str());
  FUZZ_CHECK(Same(*read.value, *again.value), "the description changed on a round trip");
  return 0;
}
