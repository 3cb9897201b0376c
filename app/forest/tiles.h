// A forest cut into tiles built apart (one scheduler task each): a grid over the area, each
// placement owned by the one tile its trunk stands in, and the manifest of each tile.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/forest/forest_file.h"
#include "app/forest/placements.h"

namespace app {

constexpr int FOREST_MAX_TILES = 1'000'000;

// `columns` along x times `rows` along z; tile k is row k / columns, column k % columns.
struct TileGrid {
  int columns = 1, rows = 1;
  int Count() const { return columns * rows; }
};

// The grid of `tiles` tiles (1 to FOREST_MAX_TILES), as square as the count allows.
TileGrid TileGridOf(int tiles);

// The tile that owns a trunk at (x, z): cells are closed below and open above, the last row
// and column closed above too, so every point of the area has exactly one owner.
int TileOf(const ForestFile& forest, const TileGrid& grid, double x, double z);

// The placements tile `tile` owns, in the forest's order.
std::vector<ForestPlacement> TilePlacements(const ForestFile& forest, const TileGrid& grid,
                                            int tile, const std::vector<ForestPlacement>& all);

// What a tile's task needs: the forest file, the grid and the tile, the output it writes.
struct TileManifest {
  std::filesystem::path forest;  // absolute
  int tiles = 1;
  int tile = 0;
  std::filesystem::path output;  // beside the manifest unless absolute
  int64_t placements = 0;        // for the reader; not checked
};

// The manifest's JSON text: {"forest": ..., "tiles": N, "tile": K, "output": ..., "placements",
// "bounds": {"min": [x, z], "max": [x, z]}}.
std::string TileManifestJson(const ForestFile& forest, const TileGrid& grid,
                             const TileManifest& manifest);

// Whether `text` is a tile manifest rather than a forest file (it has "tile"), and when it is,
// reads it; false with "origin: field: rule" when it is one and broken.
bool IsTileManifest(std::string_view text);
bool ParseTileManifest(std::string_view text, const std::string& origin, TileManifest* manifest,
                       std::string* error);

}  // namespace app
