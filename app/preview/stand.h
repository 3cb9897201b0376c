// Ray-traced pictures of a stand of trees: each distinct tree kept once as the renderer needs
// it, every placement an instance of it, lit and shaded as the tree preview is.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/core/tree_output.h"
#include "app/materials/image.h"
#include "app/preview/preview.h"
#include "app/preview/scene.h"

namespace app {

// Where a stand shows one of its trees: standing at (x, 0, z) metres in the file's space
// (right-handed, y up), turned by `yaw` radians about y and scaled evenly by `scale`, as the
// stand's glTF places it.
struct StandTreeAt {
  size_t tree = 0;  // StandRenderer::AddTree gave it
  double x = 0, z = 0, yaw = 0, scale = 1;
};

// The raised three-quarter view of a stand: turned as the tree preview's, higher up.
constexpr float STAND_VIEW_AZIMUTH = 35, STAND_VIEW_ELEVATION = 30;  // degrees
// Its picture's height over its width: a square area seen so is about twice as wide as high.
constexpr double STAND_PICTURE_ASPECT = 0.625;

// The trees of a stand added one by one, what the picture needs of each taken at once (its
// bark polygons and its leaves baked into its own space), so that a tree may be freed once
// added; then one picture of their placements. Embree starts on the first tree.
class StandRenderer {
 public:
  explicit StandRenderer(int threads = 0);  // 0: all cores
  ~StandRenderer();
  StandRenderer(const StandRenderer&) = delete;
  StandRenderer& operator=(const StandRenderer&) = delete;

  // Adds `tree`, whose host lengths are `metresPerUnit` metres each, its bark and leaves as
  // `standIns` says; its index is the count of trees added before it. False with the reason when
  // the ray tracer cannot start or refuses it, or a texture cannot be decoded.
  bool AddTree(const TreeOutput& tree, double metresPerUnit, const preview::StandIns& standIns,
               std::string* error);

  // Renders `placements` on a `width` × `depth` metre area centred on the origin from the
  // raised three-quarter view, framing the area and the trees: options' size, samples,
  // threads and cancel apply, not its view. Placements with a tree not added, a scale not
  // above 0 or a value not finite are left out. The same trees, placements and options give
  // the same bytes. False with the reason on bad options, a refused scene or cancel.
  bool Render(const std::vector<StandTreeAt>& placements, double width, double depth,
              const PreviewOptions& options, Image* out, std::string* error);

 private:
  int threads_;
  std::unique_ptr<preview::Scene> stand_;
  std::vector<double> metresPerUnit_;  // by tree
};

}  // namespace app
