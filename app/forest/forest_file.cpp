// Reading the forest file, every field checked against its rule.
#include "app/forest/forest_file.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "app/lod/lod.h"
#include "host/json_input.h"
#include "host/text_location.h"

namespace app {
namespace {

using Json = nlohmann::json;

// Square metres in a hectare, for "density".
constexpr double HECTARE = 10'000;
// The share of the area's per-tree squares (spacing²) a blue-noise scatter fills before it
// runs out of room; a maximal one reaches about 0.6.
constexpr double SCATTER_FILL = 0.5;

// Known refuses a key that is not listed here, so a new field must be added to this set as well as
// to the function that reads it. The refusal prints the names in the set's sorted order, not the
// order written here.
const std::set<std::string> FOREST_FIELDS = {
    "seed",           "area", "count",         "density",     "spacing",  "scaleJitter",
    "rotationJitter", "lod",  "gpuInstancing", "mergeLeaves", "textures", "species"};
const std::set<std::string> SPECIES_FIELDS = {"preset", "name", "weight", "seeds"};

// A number as a reader writes it: 3, not 3.0.
std::string NumberText(double v) {
  // The bound keeps the cast within int64_t's range; larger or fractional values take JSON's own
  // spelling, so 2.5 gives "2.5".
  if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  return Json(v).dump();
}

// Reads fields of one document, each refusal placed at the value at fault.
class FieldReader {
 public:
  FieldReader(std::string_view text, const std::string& origin, const host::JsonPlaces& places)
      : text_(text), origin_(origin), places_(places) {}

  // "<origin>:<line>:<col>: <field>: <rule>"; `pointer` is the value's JSON pointer.
  bool Fail(const std::string& pointer, const std::string& field, const std::string& rule) {
    std::string where = origin_;
    // A pointer with no recorded place leaves the message with the origin alone, without line and
    // column.
    if (auto it = places_.values.find(pointer); it != places_.values.end()) {
      where += ":" + host::TextLocation(text_, it->second);
    }
    error_ = where + ": " + field + ": " + rule;
    // The result is false in each case, so a reader can refuse with "return reader.Fail(...)" and
    // its callers pass the false on up to ParseForestFile.
    return false;
  }
  const std::string& error() const { return error_; }

  // Checks the type only. `out` is written before the caller tests the range, so a refused value
  // can remain there; ParseForestFile reads into a local for that reason.
  bool Number(const Json& value, const std::string& pointer, const std::string& field,
              double* out) {
    if (!value.is_number())
      return Fail(pointer, field, host::QuoteJson(value) + " is not a number");
    *out = value.get<double>();
    return true;
  }
  // The value passes through a double: 3 and 3.0 both give 3, while 3.5 is refused. The bounds
  // given must therefore be exact as doubles.
  bool Integer(const Json& value, const std::string& pointer, const std::string& field, double low,
               double high, int64_t* out) {
    double number = 0;
    if (!Number(value, pointer, field, &number)) return false;
    if (!value.is_number_integer() && number != std::floor(number)) {
      return Fail(pointer, field, host::QuoteJson(value) + " is not a whole number");
    }
    // This must come before the cast, since converting a double beyond int64_t's range is
    // undefined. Written as a negation, it would refuse a NaN as well.
    if (!(number >= low && number <= high)) {
      return Fail(pointer, field, "is " + host::QuoteJson(value) + "; must be " + Range(low, high));
    }
    *out = static_cast<int64_t>(number);
    return true;
  }
  bool Flag(const Json& value, const std::string& pointer, const std::string& field, bool* out) {
    if (!value.is_boolean())
      return Fail(pointer, field, host::QuoteJson(value) + " is not true or false");
    *out = value.get<bool>();
    return true;
  }
  // Refuses a key of `object` not in `known`.
  bool Known(const Json& object, const std::string& pointer, const std::set<std::string>& known,
             const std::string& what) {
    // The JSON object keeps its keys sorted, so with several unknown keys the alphabetically first
    // is reported, not the first in the text.
    for (const auto& [key, value] : object.items()) {
      if (known.contains(key)) continue;
      std::string fields;
      for (const std::string& k : known) fields += (fields.empty() ? "" : ", ") + k;
      // The key is turned into a pointer token because a raw "/" in it would read as one more
      // level of the pointer.
      return Fail(pointer + "/" + host::JsonPointerToken(key), key,
                  "is not a field of " + what + "; use " + fields);
    }
    return true;
  }

 private:
  static std::string Range(double low, double high) {
    return "from " + NumberText(low) + " to " + NumberText(high);
  }

  // The text, origin and places are borrowed, not copied, and must outlive the reader.
  std::string_view text_;
  const std::string& origin_;
  const host::JsonPlaces& places_;
  std::string error_;
};

bool ReadSpecies(const Json& entry, size_t index, FieldReader& reader, ForestSpecies* species) {
  const std::string pointer = "/species/" + std::to_string(index);
  const std::string field = "species[" + std::to_string(index) + "]";
  if (!entry.is_object()) return reader.Fail(pointer, field, "is not an object");
  if (!reader.Known(entry, pointer, SPECIES_FIELDS, "a species")) return false;
  // The type is tested before get, which throws on a value that is not a string. A missing preset
  // is reported at the species object, a wrong one at its own value.
  if (!entry.contains("preset") || !entry["preset"].is_string() ||
      entry["preset"].get<std::string>().empty()) {
    return reader.Fail(entry.contains("preset") ? pointer + "/preset" : pointer, field + ".preset",
                       "must be the path of a preset file");
  }
  species->preset = entry["preset"].get<std::string>();
  // The default name drops the folder and the extension: "trees/oak.json" gives "oak". A "name"
  // field below replaces it.
  species->name = species->preset.stem().string();
  if (entry.contains("name")) {
    if (!entry["name"].is_string() || entry["name"].get<std::string>().empty()) {
      return reader.Fail(pointer + "/name", field + ".name", "must be a text that is not empty");
    }
    species->name = entry["name"].get<std::string>();
  }
  if (entry.contains("weight")) {
    if (!reader.Number(entry["weight"], pointer + "/weight", field + ".weight", &species->weight)) {
      return false;
    }
    // SpeciesOf divides the draw by the sum of the weights, so each must be finite and positive
    // for the shares to mean anything.
    if (!(species->weight > 0) || !std::isfinite(species->weight)) {
      return reader.Fail(pointer + "/weight", field + ".weight",
                         "is " + host::QuoteJson(entry["weight"]) + "; must be above 0");
    }
  }
  if (entry.contains("seeds")) {
    const Json& seeds = entry["seeds"];
    const std::string at = pointer + "/seeds";
    if (!seeds.is_array() || seeds.size() != 2) {
      return reader.Fail(at, field + ".seeds", "must be [first, last], two whole numbers");
    }
    // Both int32_t limits are exact as doubles, and values within them survive the narrowing casts
    // below.
    constexpr double LOW = std::numeric_limits<int32_t>::min();
    constexpr double HIGH = std::numeric_limits<int32_t>::max();
    int64_t first = 0, last = 0;
    if (!reader.Integer(seeds[0], at + "/0", field + ".seeds[0]", LOW, HIGH, &first) ||
        !reader.Integer(seeds[1], at + "/1", field + ".seeds[1]", LOW, HIGH, &last)) {
      return false;
    }
    // Equal ends are allowed and give one seed: [5, 5] is seed 5 alone. ForestPlacements counts
    // the seeds as last - first + 1 in unsigned arithmetic, which a reversed pair would wrap to a
    // huge number.
    if (first > last) {
      return reader.Fail(at, field + ".seeds",
                         "is reversed: " + std::to_string(first) + " is above " +
                             std::to_string(last) + "; give [first, last]");
    }
    species->firstSeed = static_cast<int32_t>(first);
    species->lastSeed = static_cast<int32_t>(last);
  }
  return true;
}

// Must run before ReadCount, which turns a density into a count using the width and depth stored
// here.
bool ReadArea(const Json& document, FieldReader& reader, ForestFile* forest) {
  if (!document.contains("area"))
    return reader.Fail("", "area", "is missing; give [x, z] in metres");
  const Json& area = document["area"];
  if (!area.is_array() || area.size() != 2) {
    return reader.Fail("/area", "area", "must be [x, z], two lengths in metres");
  }
  double* sides[2] = {&forest->width, &forest->depth};
  for (size_t i = 0; i < 2; ++i) {
    const std::string at = "/area/" + std::to_string(i);
    const std::string field = "area[" + std::to_string(i) + "]";
    if (!reader.Number(area[i], at, field, sides[i])) return false;
    if (!(*sides[i] > 0) || !std::isfinite(*sides[i])) {
      return reader.Fail(at, field, "is " + host::QuoteJson(area[i]) + "; must be above 0 m");
    }
  }
  return true;
}

bool ReadCount(const Json& document, FieldReader& reader, ForestFile* forest) {
  const bool count = document.contains("count"), density = document.contains("density");
  // Equal flags mean both fields or neither; exactly one is required. With both given the refusal
  // points at the density, with neither at the document.
  if (count == density) {
    return reader.Fail(count ? "/density" : "", count ? "density" : "count",
                       count ? "cannot go with count; give one of them"
                             : "is missing; give count, or density in trees per hectare");
  }
  if (count) {
    return reader.Integer(document["count"], "/count", "count", 1,
                          static_cast<double>(FOREST_MAX_COUNT), &forest->count);
  }
  double perHectare = 0;
  if (!reader.Number(document["density"], "/density", "density", &perHectare)) return false;
  // On 500 by 500 m, 400 trees per hectare give 400 * 250000 / 10000 = 10000 trees.
  const double trees = std::round(perHectare * forest->width * forest->depth / HECTARE);
  // The rounded count is tested while still a double, so an enormous density is refused before the
  // cast. So is one that rounds to no tree: 40 per hectare on 10 by 10 m gives 0.4, hence 0.
  if (!(perHectare > 0) || !(trees >= 1) || trees > static_cast<double>(FOREST_MAX_COUNT)) {
    return reader.Fail("/density", "density",
                       "is " + host::QuoteJson(document["density"]) +
                           " trees per hectare; must give from 1 to " +
                           std::to_string(FOREST_MAX_COUNT) + " trees on the area");
  }
  forest->count = static_cast<int64_t>(trees);
  return true;
}

// A number field with its range, kept as it is when absent.
bool ReadBounded(const Json& document, const char* key, double low, double high, const char* unit,
                 FieldReader& reader, double* out) {
  // Absent fields keep the defaults set in ForestFile. Both bounds are inclusive.
  if (!document.contains(key)) return true;
  const std::string pointer = std::string("/") + key;
  if (!reader.Number(document[key], pointer, key, out)) return false;
  if (!(*out >= low && *out <= high)) {
    return reader.Fail(pointer, key,
                       "is " + host::QuoteJson(document[key]) + "; must be from " +
                           NumberText(low) + " to " + NumberText(high) + unit);
  }
  return true;
}

bool ReadOptions(const Json& document, FieldReader& reader, ForestFile* forest) {
  if (document.contains("seed")) {
    int64_t seed = 0;
    // The upper bound is 2^53, up to which a double holds each whole number exactly; Integer reads
    // through a double.
    if (!reader.Integer(document["seed"], "/seed", "seed", 0, 9007199254740992.0, &seed)) {
      return false;
    }
    forest->seed = static_cast<uint64_t>(seed);
  }
  // The 0.9 limit on scaleJitter keeps the smallest scale at 0.1, so no tree shrinks to nothing or
  // turns inside out.
  if (!ReadBounded(document, "spacing", 0, 1e6, " m", reader, &forest->spacing) ||
      !ReadBounded(document, "scaleJitter", 0, 0.9, "", reader, &forest->scaleJitter) ||
      !ReadBounded(document, "rotationJitter", 0, 180, " degrees", reader,
                   &forest->rotationJitter)) {
    return false;
  }
  if (document.contains("lod")) {
    int64_t lod = 0;
    if (!reader.Integer(document["lod"], "/lod", "lod", 1, LOD_MAX_LEVELS, &lod)) return false;
    // One level is the tree alone and skips the check; other values within the range can still be
    // refused by LodLevelsProblem, whose text becomes the rule shown.
    if (lod != 1 && !LodLevelsProblem(static_cast<int>(lod)).empty()) {
      return reader.Fail("/lod", "lod", LodLevelsProblem(static_cast<int>(lod)));
    }
    forest->lod = static_cast<int>(lod);
  }
  if (document.contains("gpuInstancing") &&
      !reader.Flag(document["gpuInstancing"], "/gpuInstancing", "gpuInstancing",
                   &forest->gpuInstancing)) {
    return false;
  }
  if (document.contains("mergeLeaves") &&
      !reader.Flag(document["mergeLeaves"], "/mergeLeaves", "mergeLeaves", &forest->mergeLeaves)) {
    return false;
  }
  return !document.contains("textures") ||
         reader.Flag(document["textures"], "/textures", "textures", &forest->textures);
}

}  // namespace

int64_t RoomForTrees(const ForestFile& forest) {
  // Without spacing the area sets no limit, and the division below would be by zero.
  if (forest.spacing <= 0) return FOREST_MAX_COUNT;
  // For 500 by 500 m at 2.5 m this is 0.5 * 250000 / 6.25 = 20000 trees.
  const double room =
      SCATTER_FILL * forest.width * forest.depth / (forest.spacing * forest.spacing);
  // Capped before the cast, as a tiny spacing can give more than int64_t holds.
  return static_cast<int64_t>(std::min(room, static_cast<double>(FOREST_MAX_COUNT)));
}

// Fields are read into a local and moved out only at the end, so a refusal leaves `*forest`
// untouched.
bool ParseForestFile(std::string_view text, const std::string& origin,
                     const std::filesystem::path& folder, ForestFile* forest, std::string* error) {
  Json document;
  host::JsonPlaces places;
  if (host::ParseJsonInput(text, origin, &document, error, &places) != host::JsonFailure::None) {
    return false;
  }
  FieldReader reader(text, origin, places);
  ForestFile read;
  read.folder = folder;
  auto refused = [&] {
    *error = reader.error();
    return false;
  };
  if (!document.is_object()) {
    reader.Fail("", "forest file", "must be a JSON object");
    return refused();
  }
  // Unknown keys are looked for first, so a misspelt "area" is reported as such rather than as
  // missing.
  if (!reader.Known(document, "", FOREST_FIELDS, "a forest file") ||
      !ReadArea(document, reader, &read) || !ReadCount(document, reader, &read) ||
      !ReadOptions(document, reader, &read)) {
    return refused();
  }
  // An empty list is refused because SpeciesOf needs at least one species: it falls back to size()
  // - 1.
  if (!document.contains("species") || !document["species"].is_array() ||
      document["species"].empty()) {
    reader.Fail(document.contains("species") ? "/species" : "", "species",
                "must be a list of at least one species");
    return refused();
  }
  for (size_t i = 0; i < document["species"].size(); ++i) {
    ForestSpecies& species = read.species.emplace_back();
    if (!ReadSpecies(document["species"][i], i, reader, &species)) return refused();
  }
  // This needs the area, count and spacing together, so it comes last. It refuses a crowded stand
  // before any point is scattered: 500 by 500 m at 5 m has room for 5000, so a count of 10000
  // fails.
  if (read.count > RoomForTrees(read)) {
    reader.Fail("/spacing", "spacing",
                NumberText(read.spacing) + " m leaves room for about " +
                    std::to_string(RoomForTrees(read)) + " trees on the area, not the " +
                    std::to_string(read.count) + " asked for");
    return refused();
  }
  *forest = std::move(read);
  return true;
}

}  // namespace app
