// The preview: a ray-traced picture of a tree output (shaded bark and leaves, soft sun shadow,
// sky light with ambient occlusion, sky background, a ground plane).
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "app/core/tree_output.h"
#include "app/materials/image.h"

namespace app {

// Where the camera stands. The picture shows the tree the way the glTF export of it shows in
// a right-handed viewer (the export maps host (x, y, z) to (x, y, -z)), never mirrored:
//   Front         on the host's -z side looking along +z; host +x to the right, y up.
//   Side          on the host's +x side looking along -x; host +z to the right, y up.
//   Top           above looking down along -y; host +x to the right, host +z up the picture.
//   ThreeQuarter  the front camera turned 35 degrees towards +x and raised 10 degrees.
enum class View { Front, Side, Top, ThreeQuarter };

constexpr int PREVIEW_MAX_SIZE = 16384;  // pixels, per side

struct PreviewOptions {
  View view = View::ThreeQuarter;
  int width = 1024;         // 1 to PREVIEW_MAX_SIZE
  int height = 1024;        // 1 to PREVIEW_MAX_SIZE
  int threads = 0;          // 0: all cores
  int samplesPerPixel = 4;  // 1 to 64, on a fixed pattern
  // Once set, the rendering stops between rows and fails with the reason "interrupted".
  const std::atomic<bool>* cancel = nullptr;
};

// "front", "side", "top" or "three-quarter" (also "threequarter"); false for anything else.
bool ParseView(std::string_view name, View* view);
// The name ParseView reads.
const char* ViewName(View view);

// Renders `tree` into `out`, framing the bounding box of the mesh points and the instance
// positions (a default box when there are none: sky and ground only). The picture depends on
// the tree and the options but not on the thread count, bit for bit. Instances whose source is
// null, empty or whose matrix is singular are left out. Refuses bad options and a ray-tracing
// device that cannot be had, with the reason in `error`, and fails when cancelled.
bool RenderPreview(const TreeOutput& tree, const PreviewOptions& options, Image* out,
                   std::string* error);

}  // namespace app
