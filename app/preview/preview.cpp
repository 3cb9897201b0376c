// The preview renderer: camera framing, the primary rays and the row threads.
#include "app/preview/preview.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "app/preview/math.h"
#include "app/preview/render.h"
#include "app/preview/scene.h"
#include "app/preview/shading.h"
#include "host/thread_pool.h"

namespace app {
namespace {

using preview::Box;
using preview::Dot;
using preview::Hash;
using preview::LOOK;
using preview::Normalize;
using preview::PI;
using preview::PixelShifts;
using preview::Point2;
using preview::Stratified;
using preview::Surface;
using preview::ToSrgb8;
using preview::UnitFloat;
using preview::Vec3;

constexpr int MAX_SAMPLES = 64;

// The three axes are orthonormal. tanX and tanY are the tangents of half the field of view, so
// they give the half size of the picture at distance 1 from the eye.
struct Camera {
  Vec3 eye, forward, right, up;
  float tanX = 0, tanY = 0;
};

// The unit direction from the framed target to the camera.
Vec3 ViewDirection(View view) {
  // The top view is spelled out because sine and cosine of 90 degrees in float leave a small
  // remainder in z. ThreeQuarter leaves the switch, so the final return also serves as the
  // default.
  switch (view) {
    case View::Front:
      return preview::DirectionFrom(0, 0);
    case View::Side:
      return preview::DirectionFrom(90, 0);
    case View::Top:
      return {0, 1, 0};
    case View::ThreeQuarter:
      break;
  }
  return preview::DirectionFrom(35, 10);
}

// Right = up × forward keeps the host's handedness on screen the way the header describes.
Camera FrameCamera(Vec3 toCamera, Vec3 upHint, const Box& box, float aspect) {
  Camera camera;
  camera.forward = -toCamera;
  // For the front view the hint (0, 1, 0) and forward (0, 0, 1) give right = (1, 0, 0). A hint
  // parallel to forward has a zero cross product and falls back to +x, so callers should pass one
  // that is not.
  camera.right = Normalize(preview::Cross(upHint, camera.forward), {1, 0, 0});
  camera.up = preview::Cross(camera.forward, camera.right);
  camera.tanY = std::tan(15.0f * PI / 180);  // a 30-degree vertical field of view
  camera.tanX = camera.tanY * aspect;
  // The nearest distance at which every corner of the box lies inside 92% of the picture.
  const Vec3 centre = box.Centre();
  const float fill = 0.92f;
  // Starts a little beyond half the box's diagonal, which keeps the eye outside the box even when
  // the picture would allow it closer.
  float distance = 0.51f * Length(box.Extent());
  for (int i = 0; i < 8; ++i) {
    // The three bits of i pick min or max per axis: i = 5 is max x, min y, max z.
    const Vec3 corner{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                      (i & 4) ? box.max.z : box.min.z};
    const Vec3 d = corner - centre;
    const float depth = Dot(d, camera.forward);
    // A corner at sideways offset s and depth t beyond the centre appears at s / (distance + t),
    // which must not exceed tan × fill; solved for distance, that is s / (tan × fill) - t. With
    // tanY = 0.268, a corner 1 up and 0.5 nearer than the centre needs 1 / 0.2465 + 0.5 = 4.56.
    // The largest demand wins.
    distance = std::fmax(distance, std::fabs(Dot(d, camera.right)) / (camera.tanX * fill) - depth);
    distance = std::fmax(distance, std::fabs(Dot(d, camera.up)) / (camera.tanY * fill) - depth);
  }
  camera.eye = centre - camera.forward * distance;
  return camera;
}

// What every sample of a picture shares.
struct Job {
  const preview::Scene* scene;
  Camera camera;
  int width, height, samples;
  Image* image;
  const std::atomic<bool>* cancel;

  // A null flag means the job cannot be cancelled.
  bool Cancelled() const { return cancel && cancel->load(); }
};

// One sample of a pixel: the point its ray passes through, in pixel units from the top left of
// the picture, which of the pixel's samples it is, and the pixel's shifts of the light samples.
struct Sample {
  float px, py;
  uint32_t index, count;
  PixelShifts shifts;
};

// The display light of one sample.
Vec3 TraceSample(const Job& job, const Sample& sample) {
  const preview::Scene& scene = *job.scene;
  const Camera& camera = job.camera;
  // Pixel positions become offsets on the plane at distance 1: the left edge is -tanX, the centre
  // 0. The y line is flipped because rows run downwards.
  const float x = (2 * sample.px / static_cast<float>(job.width) - 1) * camera.tanX;
  const float y = (1 - 2 * sample.py / static_cast<float>(job.height)) * camera.tanY;
  const Vec3 d = Normalize(camera.forward + camera.right * x + camera.up * y);
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit rh{};
  rh.ray.org_x = camera.eye.x, rh.ray.org_y = camera.eye.y, rh.ray.org_z = camera.eye.z;
  rh.ray.dir_x = d.x, rh.ray.dir_y = d.y, rh.ray.dir_z = d.z;
  const float ground = GroundDistance(scene, camera.eye, d);
  rh.ray.tnear = 0;
  // The ray ends at the ground, so anything hit lies in front of it, and a miss can only mean
  // ground or sky. A ray that never meets the ground has an infinite distance, capped here to a
  // finite one.
  rh.ray.tfar = std::fmin(ground, 1e30f);
  rh.ray.mask = 0xffffffffU;
  rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(scene.top, &context, &rh);
  const bool onGround = rh.hit.geomID == RTC_INVALID_GEOMETRY_ID;
  // Sky returns early: it has no surface to light and takes no haze.
  if (onGround && ground == INFINITY) return ToneMap(Sky(d));
  Surface s;
  if (onGround) {
    // `d` is a unit vector, so the ground distance scales it directly. ShadeGround receives the
    // position and normals already set.
    s.position = camera.eye + d * ground;
    s.faceNormal = s.normal = {0, 1, 0};
    ShadeGround(scene, ground, &s);
  } else {
    s = SurfaceAt(scene, rh);
  }
  // Both lights get the same sample number with shifts of their own, so a pixel's samples spread
  // over each light separately.
  Vec3 c = SunLight(scene, s, sample.index, sample.count, sample.shifts.sun) +
           SkyLight(scene, s, sample.index, sample.count, sample.shifts.sky);
  // Haze towards the horizon, so that the ground melts into the sky.
  const float haze = 1 - std::exp(-rh.ray.tfar / (scene.size * 80));
  // Embree shortens tfar to the hit's distance and leaves it at the ground's on a miss, so the
  // haze above suits both cases. At 2 scene sizes it is 1 - exp(-0.025), about 2%; at 80 it
  // reaches 63%.
  c = preview::Lerp(c, LOOK.horizon, haze);
  return ToneMap(c);
}

void RenderRow(const Job& job, int row) {
  const auto samples = static_cast<uint32_t>(job.samples);
  for (int col = 0; col < job.width; ++col) {
    // Seeds come from the position alone, which keeps the noise identical from run to run and for
    // any thread count.
    const uint32_t pixel = Hash(static_cast<uint32_t>(row) * 65536U + static_cast<uint32_t>(col));
    // Four different second arguments to Hash give four unrelated shifts, so the sun's and the
    // sky's noise do not line up.
    const PixelShifts shifts{{UnitFloat(Hash(pixel, 1)), UnitFloat(Hash(pixel, 2))},
                             {UnitFloat(Hash(pixel, 3)), UnitFloat(Hash(pixel, 4))}};
    Vec3 sum;
    for (uint32_t s = 0; s < samples; ++s) {
      // The same sub-pixel pattern in every pixel: antialiasing without noise.
      const Point2 at = Stratified(s, samples, {0, 0.5f / static_cast<float>(samples)});
      sum = sum + TraceSample(job, {static_cast<float>(col) + at.x, static_cast<float>(row) + at.y,
                                    s, samples, shifts});
    }
    // The samples were tone-mapped one by one, so this averages display light, and ToSrgb8 follows
    // as the last step.
    sum = sum * (1.0f / static_cast<float>(samples));
    uint8_t* out = &job.image->pixels[(static_cast<size_t>(row) * job.width + col) * 3];
    out[0] = ToSrgb8(sum.x), out[1] = ToSrgb8(sum.y), out[2] = ToSrgb8(sum.z);
  }
}

// Rows go to whichever thread is free, until all are done or the job is cancelled; every pixel
// depends on its position only.
void RenderRows(const Job& job, unsigned threads) {
  // Each row writes only its own bytes, so the threads need no lock. Cancelling skips rows that
  // have not begun and lets running ones finish.
  host::ParallelFor(static_cast<size_t>(job.height), threads, [&job](size_t row) {
    if (!job.Cancelled()) RenderRow(job, static_cast<int>(row));
  });
}

}  // namespace

namespace preview {

// Has to pass before RenderScene, which divides by the height and the sample count and casts the
// thread count to unsigned, where a negative one would become huge.
bool CheckPreviewOptions(const PreviewOptions& o, std::string* error) {
  if (o.width < 1 || o.width > PREVIEW_MAX_SIZE || o.height < 1 || o.height > PREVIEW_MAX_SIZE) {
    *error = "the preview size is " + std::to_string(o.width) + "x" + std::to_string(o.height) +
             "; each side must be 1 to " + std::to_string(PREVIEW_MAX_SIZE) + " pixels";
    return false;
  }
  if (o.samplesPerPixel < 1 || o.samplesPerPixel > MAX_SAMPLES) {
    *error = "samples per pixel is " + std::to_string(o.samplesPerPixel) + "; it must be 1 to " +
             std::to_string(MAX_SAMPLES);
    return false;
  }
  if (o.threads < 0) {
    *error = "the thread count is " + std::to_string(o.threads) + "; 0 means all cores";
    return false;
  }
  return true;
}

// Angles are in degrees. Azimuth 0 points along -z and 90 along +x; elevation 90 points along +y.
// The result has unit length up to rounding.
Vec3 DirectionFrom(float azimuth, float elevation) {
  const float a = azimuth * PI / 180, e = elevation * PI / 180;
  return Vec3{std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e)};
}

// Frames the scene's bounds from `toCamera` and renders into a local image, so `out` is replaced
// only by a complete picture. `upHint` must not be parallel to `toCamera`.
bool RenderScene(const Scene& scene, Vec3 toCamera, Vec3 upHint, const PreviewOptions& options,
                 Image* out, std::string* error) {
  const unsigned threads = host::ThreadCount(static_cast<unsigned>(options.threads));
  Image image;
  try {
    // The buffer is sized before any thread starts, so running out of memory becomes an ordinary
    // error and the rows can write without resizing.
    image.pixels.resize(static_cast<size_t>(options.width) * options.height * 3);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory for a " + std::to_string(options.width) + "x" +
             std::to_string(options.height) + " picture";
    return false;
  }
  image.width = options.width;
  image.height = options.height;
  const float aspect = static_cast<float>(options.width) / static_cast<float>(options.height);
  const Job job{&scene,
                FrameCamera(toCamera, upHint, scene.bounds, aspect),
                options.width,
                options.height,
                options.samplesPerPixel,
                &image,
                options.cancel};
  RenderRows(job, threads);
  // A flag set after the last row has begun also counts, and the finished picture is dropped.
  if (job.Cancelled()) {
    *error = "interrupted";
    return false;
  }
  *out = std::move(image);
  return true;
}

}  // namespace preview

// Names match exactly, in lower case. An unknown one returns false and leaves `view` unchanged.
bool ParseView(std::string_view name, View* view) {
  if (name == "front")
    *view = View::Front;
  else if (name == "side")
    *view = View::Side;
  else if (name == "top")
    *view = View::Top;
  else if (name == "three-quarter" || name == "threequarter")
    *view = View::ThreeQuarter;
  else
    return false;
  return true;
}

// Each name returned here is one ParseView accepts; "threequarter" comes back with its hyphen.
const char* ViewName(View view) {
  switch (view) {
    case View::Front:
      return "front";
    case View::Side:
      return "side";
    case View::Top:
      return "top";
    case View::ThreeQuarter:
      break;
  }
  return "three-quarter";
}

// The options are checked first, so a bad size fails before the costly scene build.
bool RenderPreview(const TreeOutput& tree, const PreviewOptions& options, Image* out,
                   std::string* error) {
  if (!preview::CheckPreviewOptions(options, error)) return false;
  const unsigned threads = host::ThreadCount(static_cast<unsigned>(options.threads));
  preview::Scene scene;
  if (!preview::BuildScene(tree, static_cast<int>(threads), &scene, error)) return false;
  // From above, forward is (0, -1, 0) and a +y hint would be parallel to it. The +z hint gives
  // right = (1, 0, 0) and puts +z at the top of the picture.
  const Vec3 upHint = options.view == View::Top ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
  return preview::RenderScene(scene, ViewDirection(options.view), upHint, options, out, error);
}

}  // namespace app
