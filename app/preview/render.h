// Rendering a built scene: its options checked, a camera framing its bounds, the rows traced.
// Shared by the tree preview and the stand's picture.
#pragma once

#include <string>

#include "app/materials/image.h"
#include "app/preview/math.h"
#include "app/preview/preview.h"
#include "app/preview/scene.h"

namespace app::preview {

// False with the reason when a size, the samples or the thread count is out of range.
bool CheckPreviewOptions(const PreviewOptions& options, std::string* error);

// The unit direction towards a camera turned `azimuth` degrees from the front (host -z)
// towards +x and raised `elevation` degrees.
Vec3 DirectionFrom(float azimuth, float elevation);

// Renders `scene` (options checked) from the camera along `toCamera` from its bounds' centre,
// as near as frames the bounds, `upHint` towards the picture's top; ignores options.view.
// False when the picture's memory cannot be had or it is cancelled.
bool RenderScene(const Scene& scene, Vec3 toCamera, Vec3 upHint, const PreviewOptions& options,
                 Image* out, std::string* error);

}  // namespace app::preview
