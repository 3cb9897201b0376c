// The light of a preview: deterministic sample sets, what a hit is made of, the sun and the sky
// that light it, and the display curve. Shared by the perspective preview and the orthographic
// views.
#pragma once

#include <embree3/rtcore.h>

#include <cstdint>

#include "app/preview/math.h"
#include "app/preview/scene.h"

namespace app::preview {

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
extern const Look LOOK;

// Point i of n of a Hammersley set, shifted by a per-pixel offset (modulo 1): stratified over
// a pixel's samples, decorrelated between pixels, the same on every run.
struct Point2 {
  float x, y;
};
Point2 Stratified(uint32_t i, uint32_t n, Point2 shift);

// What shading needs of a hit: where, which way the surface faces, what it is made of.
struct Surface {
  Vec3 position;
  Vec3 faceNormal;  // towards the viewer
  Vec3 normal;      // shading normal, on the viewer's side
  Vec3 albedo;
  Vec3 translucency;    // light passing through from the far side (leaves)
  float occlusion = 1;  // the material's ambient occlusion, of the sky light
};

// The sky's light arriving along `direction` (towards the sky).
Vec3 Sky(Vec3 direction);
// Grass blotches, faded with distance where they would only alias into ripples.
void ShadeGround(const Scene& scene, float distance, Surface* s);
// The surface behind a primary hit, its normals facing the ray's origin.
Surface SurfaceAt(const Scene& scene, const RTCRayHit& rh);
// Where a ray meets the ground plane from above, or infinity (always, without a ground).
float GroundDistance(const Scene& scene, Vec3 origin, Vec3 direction);
// Whether anything (the ground among it) lies along the ray within `far`.
bool Occluded(const Scene& scene, Vec3 origin, Vec3 direction, float far);

// Per-pixel shifts of the sample sets, one per use.
struct PixelShifts {
  Point2 sun, sky;
};

// Sun light over its disc, on the lit side; a leaf lit from behind lets some through. Sample
// `sample` of `samples` of a pixel.
Vec3 SunLight(const Scene& scene, const Surface& s, uint32_t sample, uint32_t samples,
              Point2 shift);
// Sky light over the cosine-weighted hemisphere, blocked within a reach (ambient occlusion).
Vec3 SkyLight(const Scene& scene, const Surface& s, uint32_t sample, uint32_t samples,
              Point2 shift);
// The share, 0 to 1, of the cosine-weighted hemisphere open within the sky light's reach, on
// the same rays as SkyLight, times the material's own occlusion.
float OpenSky(const Scene& scene, const Surface& s, uint32_t sample, uint32_t samples,
              Point2 shift);

// The filmic curve of Narkowicz's ACES fit: scene light to display light in [0, 1].
Vec3 ToneMap(Vec3 c);
// A linear value in [0, 1] as an 8-bit sRGB one.
uint8_t ToSrgb8(float linear);

}  // namespace app::preview
