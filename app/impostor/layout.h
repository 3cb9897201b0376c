// Where an impostor's views lie: their directions, the projection of the tree's bounds each
// one frames, and their rectangles in the atlas.
#pragma once

#include <vector>

#include "app/impostor/impostor.h"
#include "app/preview/math.h"
#include "app/preview/orthographic.h"

namespace app::impostor {

// A view of the atlas: its rectangle and the projection that fills it, texels square.
struct ViewLayout {
  AtlasRect rect;
  preview::OrthographicView projection;
};

// The gap kept around each view's rectangle, so that mipmaps of one view never read another.
int Gutter(int atlasSize);

// The `around` level views (azimuths 360°·k/around from the front, towards +x) and the view
// from above, framing `bounds` (not empty) about its vertical axis, laid out in a grid on an
// atlas of `atlasSize` pixels per side.
std::vector<ViewLayout> LayOut(const preview::Box& bounds, int around, int atlasSize);

}  // namespace app::impostor
