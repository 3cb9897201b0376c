// An impostor of a tree: a billboard atlas of views all around it and from above, rendered by
// the preview's ray tracer, and the crossed cards that show it. The last level of detail of a
// game-ready tree; the glTF writer takes the record as it is.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/tree_output.h"
#include "app/materials/image.h"
#include "app/materials/material.h"

namespace app {

constexpr int IMPOSTOR_MIN_VIEWS = 4;
constexpr int IMPOSTOR_MAX_VIEWS = 16;
constexpr int IMPOSTOR_MIN_ATLAS = 128;   // pixels per side
constexpr int IMPOSTOR_MAX_ATLAS = 8192;  // pixels per side
constexpr int IMPOSTOR_MAX_SAMPLES = 64;

struct ImpostorOptions {
  int views = 8;            // around the tree: even, IMPOSTOR_MIN_VIEWS to IMPOSTOR_MAX_VIEWS
  int atlasSize = 2048;     // pixels per side: a power of two, IMPOSTOR_MIN_ATLAS to _MAX_ATLAS
  int samplesPerPixel = 4;  // 1 to IMPOSTOR_MAX_SAMPLES
  int threads = 0;          // 0: all cores
  // Once set, the rendering stops between rows and fails with the reason "interrupted".
  const std::atomic<bool>* cancel = nullptr;
};

// A rectangle of the atlas in pixels, rows counted from the top.
struct AtlasRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// One view of the atlas.
struct ImpostorView {
  AtlasRect rect;
  // Host space: the unit direction from the tree to the viewer, and the picture's right and up.
  std::array<float, 3> towardsViewer{}, right{}, up{};
};

// Triangles in host space (left-handed, y up), wound as the host's polygons are: the exporters
// mirror z and reverse the winding as they do for the tree. Each view has one quad facing its
// viewer, single-sided; opposite views' quads are the two faces of one vertical card through
// the trunk's axis, the top view's quad lies at two thirds of the height facing up. Texture
// coordinates as the host's: u to the right, v up from the atlas's bottom row (glTF takes 1 − v).
struct ImpostorMesh {
  std::vector<float> positions;   // x, y, z per vertex
  std::vector<float> normals;     // x, y, z per vertex, unit
  std::vector<float> uvs;         // u, v per vertex
  std::vector<uint32_t> indices;  // three per triangle
};

// The atlas, its views, the cards and their material. The views around come first, at
// azimuths 360°·k/views from the front view's (the viewer on the host's -z side) towards +x,
// level; the view from above is last.
struct Impostor {
  // RGBA, sRGB: the base colour with the sky light's ambient occlusion baked in (no sun: the
  // engine lights the card through its normal map, so a baked sun's shadows would turn with
  // it); alpha the share of a texel the tree covers. Colour is bled a few texels into the
  // transparent ones so that mipmaps keep the silhouette's colour.
  Image color;
  // RGB: the tree's normals in each card's tangent space as glTF's normalTexture reads them
  // (x along u, y up the picture, z out of the card), bled as the colour is.
  Image normal;
  std::vector<ImpostorView> views;
  ImpostorMesh mesh;
  // "impostor": the atlas as base colour and normal map (PNG), alpha MASK at 0.5, single-sided.
  Material material;
};

// Renders the impostor of `tree` into `out`. The bytes depend on the tree and the options, not
// on the thread count. Refuses bad options with the reason in `error` (naming the option and
// its rule), as well as a ray-tracing device that cannot be had, and fails when cancelled
// ("interrupted"). An empty tree gives a transparent atlas.
bool RenderImpostor(const TreeOutput& tree, const ImpostorOptions& options, Impostor* out,
                    std::string* error);

}  // namespace app
