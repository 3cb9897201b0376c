// The stand's picture: a top scene of placement instances over the trees' own scenes.
#include "app/preview/stand.h"

#include <algorithm>
#include <cmath>

#include "app/preview/render.h"
#include "app/preview/scene.h"

namespace app {
namespace {

using preview::Box;
using preview::Placed;
using preview::Vec3;

// `p` of a tree's space where placement `at` shows it.
Vec3 Placement(const Placed& at, Vec3 p) {
  return preview::Turn(at, p) * at.scale + at.offset;
}

// A placement in the host's space, where the file's z is turned around: the file's yaw about y
// is the host's -yaw. False for one left out.
bool PlacedOf(const StandTreeAt& p, double metresPerUnit, const preview::Scene* tree, Placed* out) {
  const double scale = p.scale * metresPerUnit;
  if (!std::isfinite(p.x) || !std::isfinite(p.z) || !std::isfinite(p.yaw) ||
      !std::isfinite(scale) || !(scale > 0)) {
    return false;
  }
  out->tree = tree;
  out->cosYaw = static_cast<float>(std::cos(p.yaw));
  out->sinYaw = static_cast<float>(std::sin(p.yaw));
  out->scale = static_cast<float>(scale);
  out->offset = {static_cast<float>(p.x), 0, static_cast<float>(-p.z)};
  return true;
}

// The instance of `at`'s tree in `stand`'s top, as the top's geometry `id`.
void AddInstance(const Placed& at, unsigned id, preview::Scene* stand) {
  RTCGeometry instance = rtcNewGeometry(stand->device, RTC_GEOMETRY_TYPE_INSTANCE);
  rtcSetGeometryInstancedScene(instance, at.tree->top);
  rtcSetGeometryTimeStepCount(instance, 1);
  const Vec3 x = preview::Turn(at, {1, 0, 0}) * at.scale;
  const Vec3 y = preview::Turn(at, {0, 1, 0}) * at.scale;
  const Vec3 z = preview::Turn(at, {0, 0, 1}) * at.scale;
  const float columns[12] = {x.x, x.y, x.z, y.x,         y.y,         y.z,
                             z.x, z.y, z.z, at.offset.x, at.offset.y, at.offset.z};
  rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, columns);
  rtcCommitGeometry(instance);
  rtcAttachGeometryByID(stand->top, instance, id);
  rtcReleaseGeometry(instance);
}

// The corners of a tree's bounds where `at` shows it.
void AddPlacedBounds(const Placed& at, Box* bounds) {
  const Box& box = at.tree->bounds;
  for (int i = 0; i < 8; ++i) {
    const Vec3 corner{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                      (i & 4) ? box.max.z : box.min.z};
    bounds->Add(Placement(at, corner));
  }
}

}  // namespace

StandRenderer::StandRenderer(int threads) : threads_(threads) {}
StandRenderer::~StandRenderer() = default;

bool StandRenderer::AddTree(const TreeOutput& tree, double metresPerUnit,
                            const preview::StandIns& standIns, std::string* error) {
  if (!stand_) {
    auto stand = std::make_unique<preview::Scene>();
    if (!preview::StartDevice(threads_, stand.get(), error)) return false;
    stand_ = std::move(stand);
  }
  if (!preview::AddStandTree(tree, standIns, threads_, stand_.get(), error)) return false;
  metresPerUnit_.push_back(metresPerUnit);
  return true;
}

bool StandRenderer::Render(const std::vector<StandTreeAt>& placements, double width, double depth,
                           const PreviewOptions& options, Image* out, std::string* error) {
  if (!preview::CheckPreviewOptions(options, error)) return false;
  if (!stand_) {
    auto stand = std::make_unique<preview::Scene>();
    if (!preview::StartDevice(threads_, stand.get(), error)) return false;
    stand_ = std::move(stand);
  }
  preview::Scene& stand = *stand_;
  if (stand.top) rtcReleaseScene(stand.top);
  stand.top = rtcNewScene(stand.device);
  stand.placed.clear();
  stand.bounds = Box{};
  float tallest = 0;  // the largest placed tree's size, in metres
  for (const StandTreeAt& p : placements) {
    Placed at;
    if (p.tree >= stand.trees.size() ||
        !PlacedOf(p, metresPerUnit_[p.tree], stand.trees[p.tree].get(), &at)) {
      continue;
    }
    AddInstance(at, static_cast<unsigned>(stand.placed.size()), &stand);
    AddPlacedBounds(at, &stand.bounds);
    tallest = std::fmax(tallest, at.tree->size * at.scale);
    stand.placed.push_back(at);
  }
  const auto halfWidth = static_cast<float>(std::max(width, 0.0) / 2);
  const auto halfDepth = static_cast<float>(std::max(depth, 0.0) / 2);
  stand.bounds.Add({-halfWidth, 0, -halfDepth});
  stand.bounds.Add({halfWidth, 0, halfDepth});
  stand.size = std::fmax(1e-3f, preview::Length(stand.bounds.Extent()));
  // The sky light looks about a tree's height around, not across the whole stand.
  stand.skyReach = 0.3f * (tallest > 0 ? tallest : stand.size);
  stand.groundY = 0;
  stand.ground = true;
  rtcCommitScene(stand.top);
  *error = preview::DeviceRefusal(stand);
  if (!error->empty()) return false;
  const Vec3 toCamera = preview::DirectionFrom(STAND_VIEW_AZIMUTH, STAND_VIEW_ELEVATION);
  return preview::RenderScene(stand, toCamera, {0, 1, 0}, options, out, error);
}

}  // namespace app
