// Orthographic views of a preview scene with a transparent background and no ground: the
// pictures a billboard is made of, colour with coverage in alpha and the surface's normals.
#pragma once

#include <atomic>
#include <string>

#include "app/materials/image.h"
#include "app/preview/math.h"
#include "app/preview/scene.h"

namespace app::preview {

// A parallel projection: rays along `forward`, the picture spanning centre ± right·halfWidth
// (left to right) and ± up·halfHeight (bottom to top). right, up and forward are orthonormal,
// right × up = forward as in the preview's cameras, so that the picture is never mirrored.
struct OrthographicView {
  Vec3 centre, right, up, forward;
  float halfWidth = 1, halfHeight = 1;
};

struct OrthographicOptions {
  int width = 256, height = 256;              // pixels, at least 1
  int samplesPerPixel = 4;                    // 1 to 64, on the preview's fixed pattern
  unsigned threads = 1;                       // at least 1
  const std::atomic<bool>* cancel = nullptr;  // once set, rows stop and the result is "interrupted"
};

// What one view gives.
struct OrthographicPicture {
  // RGBA, sRGB: the base colour times the open sky around it (ambient occlusion, no sun), the
  // mean of the samples that hit; alpha the share of samples that hit. (0, 0, 0, 0) where none.
  Image color;
  // RGB: the mean shading normal of the hits in the view's frame, x along right, y along up, z
  // towards the viewer, each as 128 + 127·n; (128, 128, 255) where nothing was hit.
  Image normal;
};

// Renders `view` of `scene`. The pictures depend on the scene, the view and the options, not on
// the thread count, bit for bit. False with "interrupted" when cancelled.
bool RenderOrthographic(const Scene& scene, const OrthographicView& view,
                        const OrthographicOptions& options, OrthographicPicture* out,
                        std::string* error);

}  // namespace app::preview
