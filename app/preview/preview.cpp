// The preview renderer: camera framing, deterministic sampling, shading and the row threads.
#include "app/preview/preview.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "app/preview/math.h"
#include "app/preview/scene.h"
#include "host/thread_pool.h"

namespace app {
namespace {

using preview::Box;
using preview::Dot;
using preview::Hash;
using preview::Normalize;
using preview::UnitFloat;
using preview::Vec3;

constexpr float PI = 3.14159265358979f;
constexpr int MAX_SAMPLES = 64;
constexpr int SHADOW_RAYS = 8;   // per sample, over the sun's disc
constexpr int AMBIENT_RAYS = 3;  // per sample, over the hemisphere

// The light, and the materials of surfaces without a given one, in linear RGB.
struct Look {
  Vec3 toSun = Normalize({-0.45f, 0.85f, -0.45f});
  float sunConeTan = 0.02f;  // the sun's apparent radius, widened for a soft penumbra
  Vec3 sun{3.1f, 2.85f, 2.45f};
  Vec3 zenith{0.07f, 0.20f, 0.62f};
  Vec3 horizon{0.46f, 0.62f, 0.86f};
  Vec3 groundBounce{0.16f, 0.15f, 0.10f};
  Vec3 bark{0.16f, 0.085f, 0.042f};
  Vec3 leaf{0.07f, 0.22f, 0.03f};
  Vec3 ground{0.12f, 0.16f, 0.055f};
  float exposure = 0.85f;
};
const Look LOOK;

struct Camera {
  Vec3 eye, forward, right, up;
  float tanX = 0, tanY = 0;
};

// The unit direction from the framed target to the camera.
Vec3 ViewDirection(View view) {
  auto from = [](float azimuth, float elevation) {
    const float a = azimuth * PI / 180, e = elevation * PI / 180;
    return Vec3{std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e)};
  };
  switch (view) {
    case View::Front:
      return from(0, 0);
    case View::Side:
      return from(90, 0);
    case View::Top:
      return {0, 1, 0};
    case View::ThreeQuarter:
      break;
  }
  return from(35, 10);
}

// Right = up × forward keeps the host's handedness on screen the way the header describes.
Camera FrameCamera(View view, const Box& box, float aspect) {
  Camera camera;
  camera.forward = -ViewDirection(view);
  const Vec3 upHint = view == View::Top ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
  camera.right = Normalize(preview::Cross(upHint, camera.forward), {1, 0, 0});
  camera.up = preview::Cross(camera.forward, camera.right);
  camera.tanY = std::tan(15.0f * PI / 180);  // a 30-degree vertical field of view
  camera.tanX = camera.tanY * aspect;
  // The nearest distance at which every corner of the box lies inside 92% of the picture.
  const Vec3 centre = box.Centre();
  const float fill = 0.92f;
  float distance = 0.51f * Length(box.Extent());
  for (int i = 0; i < 8; ++i) {
    const Vec3 corner{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                      (i & 4) ? box.max.z : box.min.z};
    const Vec3 d = corner - centre;
    const float depth = Dot(d, camera.forward);
    distance = std::fmax(distance, std::fabs(Dot(d, camera.right)) / (camera.tanX * fill) - depth);
    distance = std::fmax(distance, std::fabs(Dot(d, camera.up)) / (camera.tanY * fill) - depth);
  }
  camera.eye = centre - camera.forward * distance;
  return camera;
}

float RadicalInverse(uint32_t i) {
  i = (i << 16) | (i >> 16);
  i = ((i & 0x00ff00ffU) << 8) | ((i & 0xff00ff00U) >> 8);
  i = ((i & 0x0f0f0f0fU) << 4) | ((i & 0xf0f0f0f0U) >> 4);
  i = ((i & 0x33333333U) << 2) | ((i & 0xccccccccU) >> 2);
  i = ((i & 0x55555555U) << 1) | ((i & 0xaaaaaaaaU) >> 1);
  return static_cast<float>(i >> 8) * (1.0f / 16777216.0f);
}

// Point i of n of a Hammersley set, shifted by a per-pixel offset (modulo 1): stratified over
// a pixel's samples, decorrelated between pixels, the same on every run.
struct Point2 {
  float x, y;
};
Point2 Stratified(uint32_t i, uint32_t n, Point2 shift) {
  const float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(n) + shift.x;
  const float y = RadicalInverse(i) + shift.y;
  return {x - std::floor(x), y - std::floor(y)};
}

// Two unit vectors completing `n` to an orthonormal basis (Duff et al.).
void Basis(Vec3 n, Vec3* t, Vec3* b) {
  const float sign = std::copysign(1.0f, n.z);
  const float a = -1.0f / (sign + n.z);
  const float c = n.x * n.y * a;
  *t = {1.0f + sign * n.x * n.x * a, sign * c, -sign * n.x};
  *b = {c, sign + n.y * n.y * a, -n.y};
}

Vec3 Sky(Vec3 direction) {
  const float up = std::fmax(direction.y, 0.0f);
  Vec3 sky = preview::Lerp(LOOK.horizon, LOOK.zenith, std::pow(up, 0.5f));
  const float glow = std::fmax(Dot(direction, LOOK.toSun), 0.0f);
  return sky + LOOK.sun * (0.06f * std::pow(glow, 48.0f));
}

// Smooth 3D value noise in [0, 1].
float Noise(Vec3 p) {
  const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
  const auto ix = static_cast<uint32_t>(static_cast<int32_t>(fx));
  const auto iy = static_cast<uint32_t>(static_cast<int32_t>(fy));
  const auto iz = static_cast<uint32_t>(static_cast<int32_t>(fz));
  auto smooth = [](float t) { return t * t * (3 - 2 * t); };
  const float tx = smooth(p.x - fx), ty = smooth(p.y - fy), tz = smooth(p.z - fz);
  auto at = [&](uint32_t dx, uint32_t dy, uint32_t dz) {
    return UnitFloat(Hash(Hash(ix + dx, iy + dy), iz + dz));
  };
  auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
  const float x00 = lerp(at(0, 0, 0), at(1, 0, 0), tx), x10 = lerp(at(0, 1, 0), at(1, 1, 0), tx);
  const float x01 = lerp(at(0, 0, 1), at(1, 0, 1), tx), x11 = lerp(at(0, 1, 1), at(1, 1, 1), tx);
  return lerp(lerp(x00, x10, ty), lerp(x01, x11, ty), tz);
}

// What shading needs of a hit: where, which way the surface faces, what it is made of.
struct Surface {
  Vec3 position;
  Vec3 faceNormal;  // towards the viewer
  Vec3 normal;      // shading normal, on the viewer's side
  Vec3 albedo;
  Vec3 translucency;    // light passing through from the far side (leaves)
  float occlusion = 1;  // the material's ambient occlusion, of the sky light
};

// The bark's own look when no material is given: grooves along the branch, an integer count
// per unit of u so that they are seamless where u jumps by 1.
Vec3 StripedBark(const preview::Scene& scene, const preview::Uv* uv, Vec3 position) {
  const Vec3 p = position * (60.0f / scene.size);
  float groove = 0.5f;
  if (uv) groove = 0.5f + 0.5f * std::cos(2 * PI * (6 * uv->u + 0.8f * Noise(p * 0.7f)));
  const float tint = (1 - 0.65f * groove * groove) * (0.8f + 0.4f * Noise(p * 0.25f));
  return LOOK.bark * tint;
}

// The tangent (along u) and bitangent (along v) of the bark polygon `index` at the hit's
// triangle, in the output's space; false where the texture coordinates are degenerate.
bool BarkTangents(const preview::Bark& bark, int32_t index, float u, float v, Vec3* du, Vec3* dv) {
  const host::Polygon& q = bark.polygons[index];
  if (!bark.uvw || index >= bark.uvw->Count()) return false;
  const host::UVWStruct& t = bark.uvw->Entry(index);
  struct Corner {
    int32_t point;
    const host::Vector* uv;
  };
  const Corner a{q.a, &t.a}, b{q.b, &t.b}, c{q.c, &t.c}, d{q.d, q.c == q.d ? &t.c : &t.d};
  // The corners of the hit's triangle of Embree's split, as in CornerWeights.
  const bool first = u + v <= 1 || q.c == q.d;
  const Corner k[3] = {first ? a : c, first ? b : d, first ? d : b};
  const auto count = static_cast<int32_t>(bark.points.size());
  for (const Corner& corner : k) {
    if (corner.point < 0 || corner.point >= count) return false;
  }
  const Vec3 e1 = bark.points[k[1].point] - bark.points[k[0].point];
  const Vec3 e2 = bark.points[k[2].point] - bark.points[k[0].point];
  const auto u1 = static_cast<float>(k[1].uv->x - k[0].uv->x);
  const auto v1 = static_cast<float>(k[1].uv->y - k[0].uv->y);
  const auto u2 = static_cast<float>(k[2].uv->x - k[0].uv->x);
  const auto v2 = static_cast<float>(k[2].uv->y - k[0].uv->y);
  const float det = u1 * v2 - u2 * v1;
  if (!(std::fabs(det) > 1e-12f)) return false;
  const float r = 1 / det;
  *du = (e1 * v2 - e2 * v1) * r;
  *dv = (e2 * u1 - e1 * u2) * r;
  return true;
}

// The shading normal `n` bent by the look's normal map at `uv`. glTF's tangent space: x along
// increasing u, y up the image, which is decreasing v.
Vec3 MappedNormal(const preview::SurfaceLook& look, preview::Uv uv, Vec3 n, Vec3 du, Vec3 dv) {
  const Vec3 t = Normalize(du - n * Dot(n, du), {});
  if (Length(t) == 0) return n;
  Vec3 b = preview::Cross(n, t);
  if (Dot(b, dv) > 0) b = -b;
  const preview::Rgba m = Sample(*look.normal, uv.u * look.uScale, uv.v * look.vScale, false);
  const float x = (2 * m.r - 1) * look.normalScale, y = (2 * m.g - 1) * look.normalScale;
  const float z = 2 * m.b - 1;
  return Normalize(t * x + b * y + n * z, n);
}

void ShadeBark(const preview::Scene& scene, const RTCHit& hit, Surface* s) {
  const preview::Bark& bark = scene.bark;
  if (hit.primID >= static_cast<unsigned>(bark.polygonCount)) return;
  const auto index = static_cast<int32_t>(hit.primID);
  const host::Polygon& q = bark.polygons[hit.primID];
  float w[4];
  preview::CornerWeights(q, hit.u, hit.v, w);
  if (!bark.cornerNormals.empty()) {
    const Normal3f* corners = &bark.cornerNormals[4 * static_cast<size_t>(hit.primID)];
    Vec3 local;
    for (int k = 0; k < 4; ++k)
      local = local + Vec3{corners[k].x, corners[k].y, corners[k].z} * w[k];
    Vec3 n = Normalize(preview::Apply(bark.toOutput, local), s->faceNormal);
    if (Dot(n, s->faceNormal) < 0) n = -n;  // the normals face outwards; the hit may be inside
    s->normal = n;
  }
  const bool mapped = bark.uvw && index < bark.uvw->Count();
  const preview::Uv uv = preview::UvAt(bark.uvw, index, w);
  const preview::SurfaceLook& look = bark.look;
  if (!look.given) {
    s->albedo = StripedBark(scene, mapped ? &uv : nullptr, s->position);
    return;
  }
  const preview::Rgba c = look.BaseColor(uv.u, uv.v);
  s->albedo = {c.r, c.g, c.b};
  if (look.occlusion) {
    const preview::Rgba o = Sample(*look.occlusion, uv.u * look.uScale, uv.v * look.vScale, false);
    s->occlusion = 1 + look.occlusionStrength * (o.r - 1);
  }
  Vec3 du, dv;
  if (look.normal && mapped && BarkTangents(bark, index, hit.u, hit.v, &du, &dv)) {
    s->normal = MappedNormal(look, uv, s->normal, du, dv);
    if (Dot(s->normal, s->faceNormal) < 0.05f) s->normal = s->faceNormal;
  }
}

void ShadeLeaf(const preview::Leaf& leaf, const RTCHit& hit, Surface* s) {
  s->faceNormal = s->normal =
      Normalize(preview::Apply(leaf.toOutput, {hit.Ng_x, hit.Ng_y, hit.Ng_z}));
  const preview::LeafSource* source = leaf.source;
  if (source && source->look->given && hit.primID < static_cast<unsigned>(source->polygonCount)) {
    float w[4];
    preview::CornerWeights(source->polygons[hit.primID], hit.u, hit.v, w);
    const preview::Uv uv = preview::UvAt(source->uvw, static_cast<int32_t>(hit.primID), w);
    const preview::Rgba c = source->look->BaseColor(uv.u, uv.v);
    s->albedo = {c.r, c.g, c.b};
  } else {
    const uint32_t h = Hash(leaf.ordinal, 0x1eafU);
    const float brightness = 0.75f + 0.5f * UnitFloat(h);
    const float warmth = UnitFloat(Hash(h)) - 0.5f;  // towards yellow or blue-green
    s->albedo = Vec3{LOOK.leaf.x * (1 + 0.9f * warmth), LOOK.leaf.y * (1 + 0.15f * warmth),
                     LOOK.leaf.z * (1 - 0.6f * warmth)} *
                brightness;
  }
  s->translucency = s->albedo * Vec3{0.9f, 1.1f, 0.5f};
}

// Grass blotches, faded with distance where they would only alias into ripples.
void ShadeGround(const preview::Scene& scene, float distance, Surface* s) {
  const Vec3 p = s->position * (12.0f / scene.size);
  const float fade = std::exp(-distance / (scene.size * 2));
  s->albedo = LOOK.ground * (1 + fade * 0.3f * (Noise(p) - 0.5f));
}

// The surface behind a primary hit, its normals facing the ray's origin.
Surface SurfaceAt(const preview::Scene& scene, const RTCRayHit& rh) {
  Surface s;
  const RTCRay& r = rh.ray;
  s.position = Vec3{r.org_x, r.org_y, r.org_z} + Vec3{r.dir_x, r.dir_y, r.dir_z} * r.tfar;
  s.faceNormal = s.normal = Normalize({rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
  const Vec3 toEye = -Vec3{r.dir_x, r.dir_y, r.dir_z};
  const unsigned instance = rh.hit.instID[0];
  if (instance != RTC_INVALID_GEOMETRY_ID) {
    ShadeLeaf(scene.leaves[instance - preview::LEAF_GEOMETRY_BASE], rh.hit, &s);
  }
  if (Dot(s.faceNormal, toEye) < 0) s.faceNormal = s.normal = -s.faceNormal;
  if (instance == RTC_INVALID_GEOMETRY_ID) ShadeBark(scene, rh.hit, &s);
  return s;
}

// Where a ray meets the ground plane from above, or infinity.
float GroundDistance(const preview::Scene& scene, Vec3 origin, Vec3 direction) {
  if (!(direction.y < 0) || origin.y < scene.groundY) return INFINITY;
  return (scene.groundY - origin.y) / direction.y;
}

bool Occluded(const preview::Scene& scene, Vec3 origin, Vec3 direction, float far) {
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRay ray{};
  ray.org_x = origin.x, ray.org_y = origin.y, ray.org_z = origin.z;
  ray.dir_x = direction.x, ray.dir_y = direction.y, ray.dir_z = direction.z;
  ray.tnear = 0;
  ray.tfar = far;
  ray.mask = 0xffffffffU;
  if (GroundDistance(scene, origin, direction) < far) return true;
  rtcOccluded1(scene.top, &context, &ray);
  return ray.tfar < 0;  // Embree marks a blocked ray with tfar = -inf
}

// Per-pixel shifts of the sample sets, one per use.
struct PixelShifts {
  Point2 sun, sky;
};

// Sun light over its disc, on the lit side; a leaf lit from behind lets some through.
Vec3 SunLight(const preview::Scene& scene, const Surface& s, uint32_t sample, uint32_t samples,
              Point2 shift) {
  Vec3 t, b;
  Basis(LOOK.toSun, &t, &b);
  const float offset = scene.size * 2e-5f;
  Vec3 light;
  for (uint32_t k = 0; k < SHADOW_RAYS; ++k) {
    const Point2 p = Stratified(sample * SHADOW_RAYS + k, samples * SHADOW_RAYS, shift);
    const float radius = std::sqrt(p.x) * LOOK.sunConeTan, angle = 2 * PI * p.y;
    const Vec3 d =
        Normalize(LOOK.toSun + t * (radius * std::cos(angle)) + b * (radius * std::sin(angle)));
    const float facing = Dot(s.faceNormal, d);
    const bool front = facing > 0;
    if (!front && s.translucency.x + s.translucency.y + s.translucency.z <= 0) continue;
    const Vec3 origin = s.position + s.faceNormal * (front ? offset : -offset);
    if (Occluded(scene, origin, d, 1e30f)) continue;
    light = light + (front ? s.albedo * std::fmax(Dot(s.normal, d), 0.0f)
                           : s.translucency * (0.6f * -facing));
  }
  return light * LOOK.sun * (1.0f / SHADOW_RAYS);
}

// Sky light over the cosine-weighted hemisphere, blocked within a reach (ambient occlusion).
Vec3 SkyLight(const preview::Scene& scene, const Surface& s, uint32_t sample, uint32_t samples,
              Point2 shift) {
  Vec3 t, b;
  Basis(s.normal, &t, &b);
  const float offset = scene.size * 2e-5f;
  const float reach = scene.size * 0.3f;
  Vec3 light;
  for (uint32_t k = 0; k < AMBIENT_RAYS; ++k) {
    const Point2 p = Stratified(sample * AMBIENT_RAYS + k, samples * AMBIENT_RAYS, shift);
    const float r = std::sqrt(p.x), angle = 2 * PI * p.y;
    const Vec3 d = t * (r * std::cos(angle)) + b * (r * std::sin(angle)) +
                   s.normal * std::sqrt(std::fmax(0.0f, 1 - p.x));
    if (Dot(d, s.faceNormal) <= 0) continue;
    if (Occluded(scene, s.position + s.faceNormal * offset, d, reach)) continue;
    light = light + (d.y >= 0 ? Sky(d) : LOOK.groundBounce);
  }
  return s.albedo * light * (s.occlusion / AMBIENT_RAYS);
}

// The filmic curve of Narkowicz's ACES fit: scene light to display light in [0, 1].
Vec3 ToneMap(Vec3 c) {
  auto curve = [](float x) {
    x *= LOOK.exposure;
    return std::clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
  };
  return {curve(c.x), curve(c.y), curve(c.z)};
}

uint8_t ToSrgb8(float linear) {
  const float c =
      linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
}

// What every sample of a picture shares.
struct Job {
  const preview::Scene* scene;
  Camera camera;
  int width, height, samples;
  Image* image;
  const std::atomic<bool>* cancel;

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
  rh.ray.tfar = std::fmin(ground, 1e30f);
  rh.ray.mask = 0xffffffffU;
  rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(scene.top, &context, &rh);
  const bool onGround = rh.hit.geomID == RTC_INVALID_GEOMETRY_ID;
  if (onGround && ground == INFINITY) return ToneMap(Sky(d));
  Surface s;
  if (onGround) {
    s.position = camera.eye + d * ground;
    s.faceNormal = s.normal = {0, 1, 0};
    ShadeGround(scene, ground, &s);
  } else {
    s = SurfaceAt(scene, rh);
  }
  Vec3 c = SunLight(scene, s, sample.index, sample.count, sample.shifts.sun) +
           SkyLight(scene, s, sample.index, sample.count, sample.shifts.sky);
  // Haze towards the horizon, so that the ground melts into the sky.
  const float haze = 1 - std::exp(-rh.ray.tfar / (scene.size * 80));
  c = preview::Lerp(c, LOOK.horizon, haze);
  return ToneMap(c);
}

void RenderRow(const Job& job, int row) {
  const auto samples = static_cast<uint32_t>(job.samples);
  for (int col = 0; col < job.width; ++col) {
    const uint32_t pixel = Hash(static_cast<uint32_t>(row) * 65536U + static_cast<uint32_t>(col));
    const PixelShifts shifts{{UnitFloat(Hash(pixel, 1)), UnitFloat(Hash(pixel, 2))},
                             {UnitFloat(Hash(pixel, 3)), UnitFloat(Hash(pixel, 4))}};
    Vec3 sum;
    for (uint32_t s = 0; s < samples; ++s) {
      // The same sub-pixel pattern in every pixel: antialiasing without noise.
      const Point2 at = Stratified(s, samples, {0, 0.5f / static_cast<float>(samples)});
      sum = sum + TraceSample(job, {static_cast<float>(col) + at.x, static_cast<float>(row) + at.y,
                                    s, samples, shifts});
    }
    sum = sum * (1.0f / static_cast<float>(samples));
    uint8_t* out = &job.image->pixels[(static_cast<size_t>(row) * job.width + col) * 3];
    out[0] = ToSrgb8(sum.x), out[1] = ToSrgb8(sum.y), out[2] = ToSrgb8(sum.z);
  }
}

// Rows go to whichever thread is free, until all are done or the job is cancelled; every pixel
// depends on its position only.
void RenderRows(const Job& job, unsigned threads) {
  host::ParallelFor(static_cast<size_t>(job.height), threads, [&job](size_t row) {
    if (!job.Cancelled()) RenderRow(job, static_cast<int>(row));
  });
}

bool CheckOptions(const PreviewOptions& o, std::string* error) {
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

}  // namespace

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

bool RenderPreview(const TreeOutput& tree, const PreviewOptions& options, Image* out,
                   std::string* error) {
  if (!CheckOptions(options, error)) return false;
  const unsigned threads = host::ThreadCount(static_cast<unsigned>(options.threads));
  preview::Scene scene;
  if (!preview::BuildScene(tree, static_cast<int>(threads), &scene, error)) return false;
  Image image;
  try {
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
                FrameCamera(options.view, scene.bounds, aspect),
                options.width,
                options.height,
                options.samplesPerPixel,
                &image,
                options.cancel};
  RenderRows(job, threads);
  if (job.Cancelled()) {
    *error = "interrupted";
    return false;
  }
  *out = std::move(image);
  return true;
}

}  // namespace app
