// Writes the module's description resource (format sylvek-description/1) from the parameter
// table: every row with its id, identifier, type, group, unit, range and read-only flag, one row
// to a line, in the table's order.
// Usage: sylvek_make_description <output.json>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>

#include "host/container.h"
#include "source/plugin/entry.h"
#include "source/plugin/parameter_table.h"

namespace {

std::string Quoted(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

// The shortest decimal that reads back as the same double, without an exponent: 100000, 0.5,
// 6.283185307179586.
std::string Number(double value) {
  char text[400];  // room for the longest double written without an exponent
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, error == std::errc{} ? end : text);
}

std::string Entry(const sylvek::Parameter& p) {
  std::string line =
      "{\"id\": " + std::to_string(p.id) + ", \"identifier\": " + Quoted(p.identifier) +
      ", \"type\": " + Quoted(host::TypeName(p.type)) + ", \"group\": " + Quoted(p.group);
  if (!p.unit.empty()) line += ", \"unit\": " + Quoted(p.unit);
  if (p.min) line += ", \"min\": " + Number(*p.min);
  if (p.max) line += ", \"max\": " + Number(*p.max);
  if (p.readOnly) line += ", \"readOnly\": true";
  return line + "}";
}

std::string Description() {
  std::string text = "{\n  \"format\": \"sylvek-description/1\",\n  \"name\": " +
                     Quoted(sylvek::DESCRIPTION_NAME) + ",\n  \"groups\": [";
  for (size_t g = 0; g < sylvek::GROUPS.size(); ++g) {
    text += (g ? ", " : "") + Quoted(sylvek::GROUPS[g]);
  }
  text += "],\n  \"parameters\": [\n";
  for (size_t r = 0; r < sylvek::PARAMETERS.size(); ++r) {
    text +=
        "    " + Entry(sylvek::PARAMETERS[r]) + (r + 1 < sylvek::PARAMETERS.size() ? ",\n" : "\n");
  }
  return text + "  ]\n}\n";
}

// Writes beside the output and renames, so a failed run leaves no partial file.
bool WriteWhole(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
      return false;
    }
  }
  std::error_code error, ignored;
  std::filesystem::rename(partial, path, error);
  if (error) std::filesystem::remove(partial, ignored);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sylvek_make_description <output.json>\n");
    return 2;
  }
  if (!WriteWhole(argv[1], Description())) {
    std::fprintf(stderr, "sylvek_make_description: %s: could not write the description\n", argv[1]);
    return 1;
  }
  return 0;
}
