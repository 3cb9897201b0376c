// The light of a preview: sample sets, shading of bark, leaves and ground, sun and sky.
#include "app/preview/shading.h"

#include <algorithm>
#include <cmath>

namespace app::preview {

constexpr int SHADOW_RAYS = 8;   // per sample, over the sun's disc
constexpr int AMBIENT_RAYS = 3;  // per sample, over the hemisphere

const Look LOOK;

static float RadicalInverse(uint32_t i) {
  i = (i << 16) | (i >> 16);
  i = ((i & 0x00ff00ffU) << 8) | ((i & 0xff00ff00U) >> 8);
  i = ((i & 0x0f0f0f0fU) << 4) | ((i & 0xf0f0f0f0U) >> 4);
  i = ((i & 0x33333333U) << 2) | ((i & 0xccccccccU) >> 2);
  i = ((i & 0x55555555U) << 1) | ((i & 0xaaaaaaaaU) >> 1);
  return static_cast<float>(i >> 8) * (1.0f / 16777216.0f);
}

Point2 Stratified(uint32_t i, uint32_t n, Point2 shift) {
  const float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(n) + shift.x;
  const float y = RadicalInverse(i) + shift.y;
  return {x - std::floor(x), y - std::floor(y)};
}

// Two unit vectors completing `n` to an orthonormal basis (Duff et al.).
static void Basis(Vec3 n, Vec3* t, Vec3* b) {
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
static float Noise(Vec3 p) {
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

// The bark's own look when no material is given: grooves along the branch, an integer count
// per unit of u so that they are seamless where u jumps by 1.
static Vec3 StripedBark(const preview::Scene& scene, const preview::Uv* uv, Vec3 position) {
  const Vec3 p = position * (60.0f / scene.size);
  float groove = 0.5f;
  if (uv) groove = 0.5f + 0.5f * std::cos(2 * PI * (6 * uv->u + 0.8f * Noise(p * 0.7f)));
  const float tint = (1 - 0.65f * groove * groove) * (0.8f + 0.4f * Noise(p * 0.25f));
  return LOOK.bark * tint;
}

// The tangent (along u) and bitangent (along v) of the bark polygon `index` at the hit's
// triangle, in the output's space; false where the texture coordinates are degenerate.
static bool BarkTangents(const preview::Bark& bark, int32_t index, float u, float v, Vec3* du,
                         Vec3* dv) {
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
static Vec3 MappedNormal(const preview::SurfaceLook& look, preview::Uv uv, Vec3 n, Vec3 du,
                         Vec3 dv) {
  const Vec3 t = Normalize(du - n * Dot(n, du), {});
  if (Length(t) == 0) return n;
  Vec3 b = preview::Cross(n, t);
  if (Dot(b, dv) > 0) b = -b;
  const preview::Rgba m = Sample(*look.normal, uv.u * look.uScale, uv.v * look.vScale, false);
  const float x = (2 * m.r - 1) * look.normalScale, y = (2 * m.g - 1) * look.normalScale;
  const float z = 2 * m.b - 1;
  return Normalize(t * x + b * y + n * z, n);
}

static void ShadeBark(const preview::Scene& scene, const RTCHit& hit, Surface* s) {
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

static void ShadeLeaf(const preview::Leaf& leaf, const RTCHit& hit, Surface* s) {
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

// A hit on baked leaves as ShadeLeaf reads an instanced one: `hit`'s primitive becomes the
// source's polygon; the normals are already in the output's space.
static preview::Leaf BakedLeaf(const preview::Scene& scene, RTCHit* hit) {
  const preview::BakedLeaves& baked = *scene.baked[hit->geomID - preview::LEAF_GEOMETRY_BASE];
  const auto count = static_cast<unsigned>(baked.source.polygonCount);
  preview::Leaf leaf{
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}}, baked.ordinals[hit->primID / count], &baked.source};
  hit->primID %= count;
  return leaf;
}

// A hit through a stand's placement, shaded in its tree's space and turned back.
static Surface PlacedSurfaceAt(const preview::Scene& stand, const RTCRayHit& rh) {
  const preview::Placed& p = stand.placed[rh.hit.instID[0]];
  auto toTree = [&p](Vec3 v) { return preview::Unturn(p, v) * (1 / p.scale); };
  const Vec3 origin{rh.ray.org_x, rh.ray.org_y, rh.ray.org_z};
  const Vec3 direction{rh.ray.dir_x, rh.ray.dir_y, rh.ray.dir_z};
  // The same ray parameter reaches the hit in either space, the direction being unnormalised.
  RTCRayHit local = rh;
  const Vec3 o = toTree(origin - p.offset), d = toTree(direction);
  local.ray.org_x = o.x, local.ray.org_y = o.y, local.ray.org_z = o.z;
  local.ray.dir_x = d.x, local.ray.dir_y = d.y, local.ray.dir_z = d.z;
  local.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  Surface s = SurfaceAt(*p.tree, local);
  s.position = origin + direction * rh.ray.tfar;
  s.faceNormal = Normalize(preview::Turn(p, s.faceNormal));
  s.normal = Normalize(preview::Turn(p, s.normal));
  return s;
}

// The surface behind a primary hit, its normals facing the ray's origin.
Surface SurfaceAt(const preview::Scene& scene, const RTCRayHit& rh) {
  if (!scene.placed.empty()) return PlacedSurfaceAt(scene, rh);
  Surface s;
  const RTCRay& r = rh.ray;
  s.position = Vec3{r.org_x, r.org_y, r.org_z} + Vec3{r.dir_x, r.dir_y, r.dir_z} * r.tfar;
  s.faceNormal = s.normal = Normalize({rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z});
  const Vec3 toEye = -Vec3{r.dir_x, r.dir_y, r.dir_z};
  const unsigned instance = rh.hit.instID[0];
  const bool bark = instance == RTC_INVALID_GEOMETRY_ID && rh.hit.geomID == preview::BARK_GEOMETRY;
  if (instance != RTC_INVALID_GEOMETRY_ID) {
    ShadeLeaf(scene.leaves[instance - preview::LEAF_GEOMETRY_BASE], rh.hit, &s);
  } else if (!bark) {
    RTCHit hit = rh.hit;
    ShadeLeaf(BakedLeaf(scene, &hit), hit, &s);
  }
  if (Dot(s.faceNormal, toEye) < 0) s.faceNormal = s.normal = -s.faceNormal;
  if (bark) ShadeBark(scene, rh.hit, &s);
  return s;
}

// Where a ray meets the ground plane from above, or infinity.
float GroundDistance(const preview::Scene& scene, Vec3 origin, Vec3 direction) {
  if (!scene.ground || !(direction.y < 0) || origin.y < scene.groundY) return INFINITY;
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

// Calls `open(d)` for each of the AMBIENT_RAYS directions of the cosine-weighted hemisphere
// over `s` that nothing blocks within a reach (ambient occlusion).
template <typename Open>
void ForOpenSkyDirections(const Scene& scene, const Surface& s, uint32_t sample, uint32_t samples,
                          Point2 shift, Open open) {
  Vec3 t, b;
  Basis(s.normal, &t, &b);
  const float offset = scene.size * 2e-5f;
  const float reach = scene.skyReach;
  for (uint32_t k = 0; k < AMBIENT_RAYS; ++k) {
    const Point2 p = Stratified(sample * AMBIENT_RAYS + k, samples * AMBIENT_RAYS, shift);
    const float r = std::sqrt(p.x), angle = 2 * PI * p.y;
    const Vec3 d = t * (r * std::cos(angle)) + b * (r * std::sin(angle)) +
                   s.normal * std::sqrt(std::fmax(0.0f, 1 - p.x));
    if (Dot(d, s.faceNormal) <= 0) continue;
    if (Occluded(scene, s.position + s.faceNormal * offset, d, reach)) continue;
    open(d);
  }
}

// Sky light over the hemisphere, blocked within a reach.
Vec3 SkyLight(const preview::Scene& scene, const Surface& s, uint32_t sample, uint32_t samples,
              Point2 shift) {
  Vec3 light;
  ForOpenSkyDirections(scene, s, sample, samples, shift, [&](const Vec3& d) {
    light = light + (d.y >= 0 ? Sky(d) : LOOK.groundBounce);
  });
  return s.albedo * light * (s.occlusion / AMBIENT_RAYS);
}

float OpenSky(const Scene& scene, const Surface& s, uint32_t sample, uint32_t samples,
              Point2 shift) {
  int open = 0;
  ForOpenSkyDirections(scene, s, sample, samples, shift, [&](const Vec3&) { ++open; });
  return s.occlusion * static_cast<float>(open) / AMBIENT_RAYS;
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

}  // namespace app::preview
