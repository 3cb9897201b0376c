// Tiles of a forest: the grid, ownership by position, and the manifests.
#include "app/forest/tiles.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "host/json_input.h"

namespace app {
namespace {

using Json = nlohmann::ordered_json;

// The cell of `at` on a side of `length` cut into `cells`, measured from the side's low end.
int CellOf(double at, double length, int cells) {
  // Shifts the side to start at 0 before scaling: at 0 on a length of 100 in 4 cells, 50 / 100 * 4
  // is 2. A point on an inner border goes to the higher cell.
  const double cell = std::floor((at + length / 2) / length * cells);
  // The far end itself, at = length / 2, gives `cells` and is pulled back into the last cell.
  // Clamping comes before the cast so that a far-off position cannot overflow the int.
  return static_cast<int>(std::clamp(cell, 0.0, static_cast<double>(cells - 1)));
}

}  // namespace

// Walks down from the square root to the nearest divisor, so columns are never fewer than rows: 12
// starts at 3 and gives 4 by 3, while the prime 7 falls to 7 by 1. The area's shape plays no part.
// `tiles` must be at least 1.
TileGrid TileGridOf(int tiles) {
  int rows = static_cast<int>(std::sqrt(static_cast<double>(tiles)));
  while (rows > 1 && tiles % rows != 0) --rows;
  return {tiles / rows, rows};
}

// Numbers cells row by row: column 1 of row 2 on 4 columns is tile 9. TileManifestJson undoes this
// numbering, so the two must change together.
int TileOf(const ForestFile& forest, const TileGrid& grid, double x, double z) {
  return CellOf(z, forest.depth, grid.rows) * grid.columns + CellOf(x, forest.width, grid.columns);
}

std::vector<ForestPlacement> TilePlacements(const ForestFile& forest, const TileGrid& grid,
                                            int tile, const std::vector<ForestPlacement>& all) {
  std::vector<ForestPlacement> owned;
  // Each call scans the whole forest. As TileOf gives a placement one number, the lists of all
  // tiles together hold every placement once.
  for (const ForestPlacement& p : all) {
    if (TileOf(forest, grid, p.x, p.z) == tile) owned.push_back(p);
  }
  return owned;
}

std::string TileManifestJson(const ForestFile& forest, const TileGrid& grid,
                             const TileManifest& manifest) {
  // The inverse of TileOf: tile 9 on 4 columns is column 1, row 2.
  const int column = manifest.tile % grid.columns, row = manifest.tile / grid.columns;
  const double w = forest.width / grid.columns, d = forest.depth / grid.rows;
  // The low corner, in the same centred coordinates CellOf takes: a width of 100 in 4 columns puts
  // column 1 from -25 to 0.
  const double x0 = -forest.width / 2 + column * w, z0 = -forest.depth / 2 + row * d;
  Json json = {{"forest", manifest.forest.string()},
               {"tiles", manifest.tiles},
               {"tile", manifest.tile},
               {"output", manifest.output.string()},
               {"placements", manifest.placements},
               {"bounds", {{"min", {x0, z0}}, {"max", {x0 + w, z0 + d}}}}};
  return json.dump(2) + "\n";
}

// Text that does not parse counts as no manifest, and its error is dropped. The value of "tile" is
// not looked at here; ParseTileManifest judges it.
bool IsTileManifest(std::string_view text) {
  nlohmann::json document;
  std::string ignored;
  return host::ParseJsonInput(text, "", &document, &ignored) == host::JsonFailure::None &&
         document.is_object() && document.contains("tile");
}

bool ParseTileManifest(std::string_view text, const std::string& origin, TileManifest* manifest,
                       std::string* error) {
  nlohmann::json document;
  if (host::ParseJsonInput(text, origin, &document, error) != host::JsonFailure::None) {
    return false;
  }
  auto fail = [&](const char* field, const std::string& rule) {
    *error = origin + ": " + field + ": " + rule;
    return false;
  };
  // Types are settled before any get, which would throw on the wrong one. contains comes first
  // because [] on a mutable document would insert a missing key; it is also false for a document
  // that is no object.
  for (const char* key : {"forest", "output"}) {
    if (!document.contains(key) || !document[key].is_string()) {
      return fail(key, "must be a path");
    }
  }
  for (const char* key : {"tiles", "tile"}) {
    if (!document.contains(key) || !document[key].is_number_integer()) {
      return fail(key, "must be a whole number");
    }
  }
  // Read as 64 bits so that the range checks see the number before it is narrowed to int.
  const int64_t tiles = document["tiles"].get<int64_t>(), tile = document["tile"].get<int64_t>();
  if (tiles < 1 || tiles > FOREST_MAX_TILES) {
    return fail("tiles", "is " + std::to_string(tiles) + "; must be from 1 to " +
                             std::to_string(FOREST_MAX_TILES));
  }
  // Checked after `tiles`, which sets its limit: 4 tiles allow 0 to 3.
  if (tile < 0 || tile >= tiles) {
    return fail("tile",
                "is " + std::to_string(tile) + "; must be from 0 to " + std::to_string(tiles - 1));
  }
  // Nothing is stored until every check has passed, so a refused text leaves `manifest` as it was.
  // "placements" and "bounds" are not read back.
  manifest->forest = document["forest"].get<std::string>();
  manifest->output = document["output"].get<std::string>();
  manifest->tiles = static_cast<int>(tiles);
  manifest->tile = static_cast<int>(tile);
  return true;
}

}  // namespace app
