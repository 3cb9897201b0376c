// Tiles: every placement owned by exactly one tile, the grids as square as their counts allow,
// and the manifests read back.
#include "app/forest/tiles.h"

#include <gtest/gtest.h>

#include <set>

namespace app {
namespace {

// The forest the tile tests share. Centred on the origin, it runs from -60 to 60 in x and from -40
// to 40 in z, the edges that the ownership test uses.
ForestFile Forest() {
  ForestFile forest;
  forest.width = 120;
  forest.depth = 80;
  forest.count = 600;
  forest.spacing = 2;
  forest.seed = 9;
  forest.species = {{"a.json", "a", 1, 0, 3}, {"b.json", "b", 3, 0, 0}};
  return forest;
}

TEST(Tiles, GridsAreAsSquareAsTheCountAllows) {
  // Each entry is tiles, columns, rows. The product must equal the tile count and columns are
  // never fewer than rows: 12 gives 4 × 3 rather than 6 × 2, and a prime such as 7 can only be a
  // single row.
  const std::vector<std::tuple<int, int, int>> cases = {{1, 1, 1}, {2, 2, 1}, {4, 2, 2}, {6, 3, 2},
                                                        {7, 7, 1}, {9, 3, 3}, {12, 4, 3}};
  for (const auto& [tiles, columns, rows] : cases) {
    const TileGrid grid = TileGridOf(tiles);
    EXPECT_EQ(grid.columns, columns) << tiles;
    EXPECT_EQ(grid.rows, rows) << tiles;
  }
}

TEST(Tiles, EveryPlacementHasOneOwnerAndTheTilesMakeTheForest) {
  const ForestFile forest = Forest();
  std::vector<ForestPlacement> all;
  std::string error;
  ASSERT_TRUE(ForestPlacements(forest, &all, &error)) << error;
  for (int tiles : {1, 4, 6}) {
    const TileGrid grid = TileGridOf(tiles);
    // A multiset keeps repeats, so a placement claimed by two tiles shows up as a count of 2,
    // where a set would hide it. One that no tile claims has a count of 0.
    std::multiset<size_t> owned;
    for (int k = 0; k < tiles; ++k) {
      for (const ForestPlacement& p : TilePlacements(forest, grid, k, all)) owned.insert(p.index);
    }
    ASSERT_EQ(owned.size(), all.size()) << tiles;
    for (const ForestPlacement& p : all) EXPECT_EQ(owned.count(p.index), 1u);
  }
}

TEST(Tiles, EdgesAndCornersHaveOneOwner) {
  const ForestFile forest = Forest();
  // Tiles are numbered along x first, then z: row × columns + column. The point (0, 0) is in
  // column 1 of row 1, so 1 × 2 + 1 = 3. A hair to the left it falls in column 0, giving 2.
  const TileGrid grid = TileGridOf(4);           // 2 × 2, meeting at the origin
  EXPECT_EQ(TileOf(forest, grid, 0, 0), 3);      // the cells are closed below
  EXPECT_EQ(TileOf(forest, grid, -60, -40), 0);  // the area's low corner
  EXPECT_EQ(TileOf(forest, grid, 60, 40), 3);    // its high corner, closed above
  EXPECT_EQ(TileOf(forest, grid, -1e-9, 0), 2);
}

TEST(Tiles, ManifestReadsBack) {
  const ForestFile forest = Forest();
  const TileGrid grid = TileGridOf(4);
  const TileManifest manifest{"/data/forest.json", 4, 2, "tile-2.glb", 150};
  TileManifest read;
  std::string error;
  const std::string text = TileManifestJson(forest, grid, manifest);
  ASSERT_TRUE(IsTileManifest(text));
  ASSERT_TRUE(ParseTileManifest(text, "tile-2.json", &read, &error)) << error;
  EXPECT_EQ(read.forest, manifest.forest);
  EXPECT_EQ(read.tiles, 4);
  EXPECT_EQ(read.tile, 2);
  EXPECT_EQ(read.output, "tile-2.glb");
  // A forest file is JSON too, so the check has to tell the two kinds apart by their fields.
  EXPECT_FALSE(IsTileManifest(R"({"area": [1, 1]})"));
  // Tiles are numbered from 0, so with 4 tiles the last is 3 and the number 4 is the first one out
  // of range.
  EXPECT_FALSE(ParseTileManifest(R"({"forest": "f", "output": "o", "tiles": 4, "tile": 4})",
                                 "m.json", &read, &error));
  EXPECT_EQ(error, "m.json: tile: is 4; must be from 0 to 3");
}

}  // namespace
}  // namespace app
