// Orthographic views with coverage and normals, for billboards.
#include "app/preview/orthographic.h"

#include <algorithm>
#include <cmath>

#include "app/preview/shading.h"
#include "host/thread_pool.h"

namespace app::preview {
namespace {

// What one sample of a pixel found.
struct Hit {
  bool hit = false;
  Vec3 color;   // linear
  Vec3 normal;  // in the output's space
};

// Shared by the row threads. Each row writes its own stretch of the pictures, so they need no
// lock.
struct Job {
  const Scene* scene;
  OrthographicView view;
  OrthographicOptions options;
  OrthographicPicture* out;

  bool Cancelled() const { return options.cancel && options.cancel->load(); }
};

// Traces one parallel ray and shades what it meets with albedo and open sky. px and py are in
// pixels from the top left; `index`, `count` and `shift` choose the sky sample.
Hit TraceSample(const Job& job, float px, float py, uint32_t index, uint32_t count, Point2 shift) {
  const Scene& scene = *job.scene;
  const OrthographicView& v = job.view;
  // Maps 0 to width onto -halfWidth to +halfWidth: at width 4, px = 1 gives -0.5 times halfWidth.
  // The y line is flipped because rows run downwards while `up` points upwards.
  const float x = (2 * px / static_cast<float>(job.options.width) - 1) * v.halfWidth;
  const float y = (1 - 2 * py / static_cast<float>(job.options.height)) * v.halfHeight;
  // Start outside the scene's bounds whatever the view's centre.
  const float back = 2 * scene.size + Length(v.centre - scene.bounds.Centre());
  const Vec3 origin = v.centre + v.right * x + v.up * y - v.forward * back;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit rh{};
  rh.ray.org_x = origin.x, rh.ray.org_y = origin.y, rh.ray.org_z = origin.z;
  rh.ray.dir_x = v.forward.x, rh.ray.dir_y = v.forward.y, rh.ray.dir_z = v.forward.z;
  rh.ray.tnear = 0;
  rh.ray.tfar = 1e30f;
  rh.ray.mask = 0xffffffffU;
  // Embree leaves these untouched on a miss, so they must start out invalid for the test below to
  // work.
  rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(scene.top, &context, &rh);
  Hit result;
  if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return result;
  const Surface s = SurfaceAt(scene, rh);
  // A floor under the open sky: a crown's inside is darker, never black, as daylight bounces.
  const float light = 0.3f + 0.7f * OpenSky(scene, s, index, count, shift);
  result.hit = true;
  result.color = s.albedo * light;
  result.normal = s.normal;
  return result;
}

// -1, 0 and 1 become 1, 128 and 255. The clamp catches components that rounding pushed just past
// 1, which would otherwise wrap round in the byte.
uint8_t ToByte(float n) {
  return static_cast<uint8_t>(std::lround(128 + 127 * std::clamp(n, -1.0f, 1.0f)));
}

void RenderRow(const Job& job, int row) {
  const auto samples = static_cast<uint32_t>(job.options.samplesPerPixel);
  const OrthographicView& v = job.view;
  const Vec3 towardsViewer = -v.forward;
  for (int col = 0; col < job.options.width; ++col) {
    // The seed depends on the pixel's position alone, so the result is the same whichever thread
    // takes the row. Seeds are distinct for columns below 65536.
    const uint32_t pixel = Hash(static_cast<uint32_t>(row) * 65536U + static_cast<uint32_t>(col));
    const Point2 shift{UnitFloat(Hash(pixel, 3)), UnitFloat(Hash(pixel, 4))};
    Vec3 color, normal;
    uint32_t hits = 0;
    for (uint32_t s = 0; s < samples; ++s) {
      const Point2 at = Stratified(s, samples, {0, 0.5f / static_cast<float>(samples)});
      const Hit h = TraceSample(job, static_cast<float>(col) + at.x, static_cast<float>(row) + at.y,
                                s, samples, shift);
      // A miss adds nothing to the sums and lowers only the coverage.
      if (!h.hit) continue;
      ++hits;
      color = color + h.color;
      normal = normal + h.normal;
    }
    const size_t at = static_cast<size_t>(row) * job.options.width + col;
    uint8_t* c = &job.out->color.pixels[at * 4];
    uint8_t* n = &job.out->normal.pixels[at * 3];
    if (hits == 0) {
      c[0] = c[1] = c[2] = c[3] = 0;
      // Encodes (0, 0, 1), a surface facing the viewer.
      n[0] = n[1] = 128, n[2] = 255;
      continue;
    }
    // Dividing by the hits and not by the samples keeps edge pixels at the surface's full colour;
    // the background shows in alpha only.
    color = color * (1.0f / static_cast<float>(hits));
    c[0] = ToSrgb8(color.x), c[1] = ToSrgb8(color.y), c[2] = ToSrgb8(color.z);
    // Adding half the divisor rounds to nearest: 3 hits of 4 give (765 + 2) / 4 = 191.
    c[3] = static_cast<uint8_t>((hits * 255 + samples / 2) / samples);
    // The sum needs no division, as normalising removes its length. Opposed normals can cancel to
    // zero, and then the pixel faces the viewer. The dot products below turn the result into the
    // view's frame.
    const Vec3 m = Normalize(normal, towardsViewer);
    n[0] = ToByte(Dot(m, v.right)), n[1] = ToByte(Dot(m, v.up)),
    n[2] = ToByte(Dot(m, towardsViewer));
  }
}

}  // namespace

// Renders into a local picture and moves it to `out` at the end, so an interrupted run leaves
// `out` as it was. Width and height are used as given and must be at least 1.
bool RenderOrthographic(const Scene& scene, const OrthographicView& view,
                        const OrthographicOptions& options, OrthographicPicture* out,
                        std::string* error) {
  OrthographicPicture picture;
  const auto pixels = static_cast<size_t>(options.width) * static_cast<size_t>(options.height);
  picture.color = Image{options.width, options.height, 4, std::vector<uint8_t>(pixels * 4)};
  picture.normal = Image{options.width, options.height, 3, std::vector<uint8_t>(pixels * 3)};
  const Job job{&scene, view, options, &picture};
  host::ParallelFor(static_cast<size_t>(options.height), options.threads, [&job](size_t row) {
    // The flag is read once per row, so a row that has begun is finished.
    if (!job.Cancelled()) RenderRow(job, static_cast<int>(row));
  });
  // A flag set after the last row has started still discards the picture.
  if (job.Cancelled()) {
    *error = "interrupted";
    return false;
  }
  *out = std::move(picture);
  return true;
}

}  // namespace app::preview
