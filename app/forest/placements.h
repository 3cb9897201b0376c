// Where each tree of a forest stands and which tree it is: the scatter's points, each given a
// species, a seed, a turn and a scale. Computed once for the whole area, whatever tile is built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/forest/forest_file.h"

namespace app {

struct ForestPlacement {
  size_t index = 0;     // its place among all the forest's placements
  size_t species = 0;   // into ForestFile::species
  int32_t seed = 0;     // its VARIATION_SEED
  double x = 0, z = 0;  // metres, in the file's space (right-handed, y up)
  double yaw = 0;       // radians about y
  double scale = 1;
};

// Every placement of `forest`, in order, the same for the same file. False with the reason
// when the spacing leaves too little room.
bool ForestPlacements(const ForestFile& forest, std::vector<ForestPlacement>* placements,
                      std::string* error);

}  // namespace app
