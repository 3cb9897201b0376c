// A quick picture of a stand from above: each tree's crown a shaded disc in its species' colour
// on the ground, drawn in the forest's order.
#pragma once

#include <vector>

#include "app/materials/image.h"

namespace app {

// A crown seen from above: its centre (x, z) in metres, radius and species.
struct CrownDisc {
  double x = 0, z = 0, radius = 1;
  size_t species = 0;
};

// The picture of `crowns` on a `width` × `depth` area centred on the origin, `size` pixels
// along its longer side (1 to IMAGE_SIDE_LIMIT): +x to the right, +z down the picture, as the
// file's space seen from above. RGB; the same crowns give the same pixels.
Image StandPicture(const std::vector<CrownDisc>& crowns, double width, double depth, int size);

}  // namespace app
