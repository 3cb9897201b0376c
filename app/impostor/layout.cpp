// The views of an impostor and their rectangles in the atlas.
#include "app/impostor/layout.h"

#include <algorithm>
#include <cmath>

namespace app::impostor {
namespace {

using preview::Cross;
using preview::Vec3;

constexpr float MARGIN = 1.02f;  // around the bounds, so that no leaf tip touches the edge

// The camera frame of a view towards `towardsViewer`, as the preview frames its cameras.
preview::OrthographicView Frame(Vec3 towardsViewer, Vec3 upHint, Vec3 centre, float halfWidth,
                                float halfHeight) {
  preview::OrthographicView v;
  v.centre = centre;
  v.forward = -towardsViewer;
  v.right = preview::Normalize(Cross(upHint, v.forward), {1, 0, 0});
  v.up = Cross(v.forward, v.right);
  v.halfWidth = halfWidth;
  v.halfHeight = halfHeight;
  return v;
}

// Fits the projection's aspect into `cell` less the gutter, centred, and widens the projection
// to the rectangle's whole pixels so that its texels are square.
ViewLayout Fit(preview::OrthographicView projection, AtlasRect cell, int gutter) {
  const float roomW = static_cast<float>(std::max(1, cell.width - 2 * gutter));
  const float roomH = static_cast<float>(std::max(1, cell.height - 2 * gutter));
  const float scale = std::min(roomW / (2 * projection.halfWidth),
                               roomH / (2 * projection.halfHeight));  // pixels per unit
  ViewLayout layout;
  AtlasRect& r = layout.rect;
  r.width = std::clamp(static_cast<int>(std::floor(2 * projection.halfWidth * scale)), 1,
                       static_cast<int>(roomW));
  r.height = std::clamp(static_cast<int>(std::floor(2 * projection.halfHeight * scale)), 1,
                        static_cast<int>(roomH));
  r.x = cell.x + (cell.width - r.width) / 2;
  r.y = cell.y + (cell.height - r.height) / 2;
  projection.halfWidth = static_cast<float>(r.width) / (2 * scale);
  projection.halfHeight = static_cast<float>(r.height) / (2 * scale);
  layout.projection = projection;
  return layout;
}

}  // namespace

int Gutter(int atlasSize) {
  return std::max(2, atlasSize / 256);
}

std::vector<ViewLayout> LayOut(const preview::Box& bounds, int around, int atlasSize) {
  const Vec3 c = bounds.Centre(), half = bounds.Extent() * 0.5f;
  // Every level view frames the same upright box about the axis: the cards cross on it.
  const float radius = std::sqrt(half.x * half.x + half.z * half.z) * MARGIN;
  const float halfHeight = half.y * MARGIN;
  std::vector<preview::OrthographicView> views;
  for (int k = 0; k < around; ++k) {
    const float a = 2 * preview::PI * static_cast<float>(k) / static_cast<float>(around);
    views.push_back(Frame({std::sin(a), 0, -std::cos(a)}, {0, 1, 0}, c, radius, halfHeight));
  }
  views.push_back(Frame({0, 1, 0}, {0, 0, 1}, c, half.x * MARGIN, half.z * MARGIN));

  const int count = static_cast<int>(views.size());
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int rows = (count + columns - 1) / columns;
  const int cellW = atlasSize / columns, cellH = atlasSize / rows;
  std::vector<ViewLayout> layouts;
  for (int i = 0; i < count; ++i) {
    const AtlasRect cell{(i % columns) * cellW, (i / columns) * cellH, cellW, cellH};
    layouts.push_back(Fit(views[static_cast<size_t>(i)], cell, Gutter(atlasSize)));
  }
  return layouts;
}

}  // namespace app::impostor
