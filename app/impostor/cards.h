// The mesh of an impostor: one quad per view, facing its viewer, textured with its rectangle.
#pragma once

#include <vector>

#include "app/impostor/impostor.h"
#include "app/impostor/layout.h"

namespace app::impostor {

// The quads of `views` on an atlas of `atlasSize` pixels per side. A level view's quad stands
// in the plane through the projection's centre facing the viewer; the top view's (the last)
// lies at two thirds of the height of `bounds`. Each spans its projection exactly, so the
// picture on it stands where the tree does.
ImpostorMesh Cards(const std::vector<ViewLayout>& views, const preview::Box& bounds, int atlasSize);

}  // namespace app::impostor
