// Placements: the scatter's points and each one's draw of species, seed, turn and scale.
#include "app/forest/placements.h"

#include <numbers>

#include "app/forest/random.h"
#include "app/forest/scatter.h"

namespace app {
namespace {

// Differs from the stream numbers in scatter.cpp, which mix the same forest seed, so a tree's
// draws do not repeat the scatter's.
constexpr uint64_t TREE_STREAM = 3;

// The species the draw `u` in [0, 1) falls on, each taking its weight's share.
size_t SpeciesOf(const ForestFile& forest, double u) {
  double total = 0;
  for (const ForestSpecies& s : forest.species) total += s.weight;
  double at = u * total;
  // The last species is left out of the loop and takes whatever remains, rounding errors included.
  // With weights 2 and 1, u = 0.8 gives 2.4, past the first, so index 1.
  for (size_t i = 0; i + 1 < forest.species.size(); ++i) {
    if (at < forest.species[i].weight) return i;
    at -= forest.species[i].weight;
  }
  return forest.species.size() - 1;
}

}  // namespace

bool ForestPlacements(const ForestFile& forest, std::vector<ForestPlacement>* placements,
                      std::string* error) {
  std::vector<GroundPoint> points;
  if (!ScatterPoints(forest.width, forest.depth, forest.spacing, forest.count, forest.seed, &points,
                     error)) {
    return false;
  }
  placements->resize(points.size());
  const double turn = forest.rotationJitter * std::numbers::pi / 180;
  for (size_t i = 0; i < points.size(); ++i) {
    // Each tree has its own stream, drawn in the order species, seed, turn, scale; reordering
    // these draws changes existing forests.
    ForestRandom random = StreamOf(forest.seed, i, TREE_STREAM);
    ForestPlacement& p = (*placements)[i];
    p.index = i;
    p.x = points[i].x;
    p.z = points[i].z;
    p.species = SpeciesOf(forest, random.Uniform());
    const ForestSpecies& species = forest.species[p.species];
    // Widened to 64 bits because the full int32_t range holds 2^32 seeds.
    const uint64_t seeds = static_cast<uint64_t>(int64_t{species.lastSeed} - species.firstSeed) + 1;
    p.seed = static_cast<int32_t>(species.firstSeed + static_cast<int64_t>(random.Below(seeds)));
    p.yaw = turn * (2 * random.Uniform() - 1);
    p.scale = 1 + forest.scaleJitter * (2 * random.Uniform() - 1);
  }
  return true;
}

}  // namespace app
