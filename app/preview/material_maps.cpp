// Decoding a material's textures for the preview and sampling them.
#include "app/preview/material_maps.h"

#include <array>
#include <cmath>

namespace app::preview {
namespace {

// The 256 sRGB byte values in linear light.
const std::array<float, 256>& SrgbToLinear() {
  // The table is built once, on the first call; a function-local static is initialised under a
  // lock, so render threads may race to be first and later calls only read.
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const float c = static_cast<float>(i) / 255.0f;
      // The sRGB curve is linear near black and a power above it: bytes 0 to 10 take the first
      // branch (10 / 255 = 0.0392), 11 and up the second.
      t[i] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return t;
  }();
  return table;
}

// The texel index of coordinate `x` (in texels) on a repeating axis of `size` texels.
int Wrap(int x, int size) {
  // C++ keeps the dividend's sign in %, so a negative remainder needs lifting: with size 4, -1
  // gives -1 and becomes 3. The size must be positive.
  const int m = x % size;
  return m < 0 ? m + size : m;
}

// Reads one texel without a range check, so x and y must already be wrapped. The offset assumes
// four bytes a pixel, which is what MapOf asks DecodeImage for.
Rgba Texel(const Image& image, int x, int y, bool srgb) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  if (srgb) {
    const std::array<float, 256>& linear = SrgbToLinear();
    return {linear[p[0]], linear[p[1]], linear[p[2]], p[3] / 255.0f};
  }
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

Rgba Mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// The decoded map of `texture` (null when there is none), decoding it the first time.
bool MapOf(const std::shared_ptr<const Texture>& texture, const std::string& what,
           TextureMaps* maps, const TextureMap** out, std::string* error) {
  *out = nullptr;
  // Having no texture counts as success; the caller sees the null and uses its plain factors.
  if (!texture) return true;
  // Looking the key up inserts an empty slot when it is new. The map owns each decoded texture
  // through a unique_ptr, so pointers handed out stay valid as more are added, for as long as
  // `maps` lives.
  std::unique_ptr<TextureMap>& slot = maps->decoded[texture.get()];
  if (!slot) {
    auto map = std::make_unique<TextureMap>();
    std::string reason;
    if (!DecodeImage(texture->bytes, 4, &map->image, &reason)) {
      // Removes the empty slot again, which leaves `slot` dangling: nothing may use it after this.
      maps->decoded.erase(texture.get());
      *error = what + "'s texture \"" + texture->name + "\": " + reason;
      return false;
    }
    slot = std::move(map);
  }
  *out = slot.get();
  return true;
}

}  // namespace

Rgba Sample(const TextureMap& map, float u, float v, bool srgb) {
  const Image& image = map.image;
  // An empty image samples as the default Rgba, opaque white, so multiplying by a factor leaves
  // that factor unchanged.
  if (image.width <= 0 || image.height <= 0) return {};
  // Texel centres sit at half-integers; the finite guard keeps the float-to-int cast defined.
  const float x = u * static_cast<float>(image.width) - 0.5f;
  const float y = v * static_cast<float>(image.height) - 0.5f;
  // The bound of 1e9 stays below the largest int, so the casts to int further down cannot
  // overflow.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f) {
    return Texel(image, 0, 0, srgb);
  }
  // On a texture 4 wide, u = 0 gives x = -0.5 and floor -1, so x0 wraps to 3, x1 to 0 and tx is
  // 0.5: the seam blends the last and first columns equally. Plain truncation would give 0 here
  // and a negative weight.
  const float fx = std::floor(x), fy = std::floor(y);
  const int x0 = Wrap(static_cast<int>(fx), image.width);
  const int y0 = Wrap(static_cast<int>(fy), image.height);
  const int x1 = Wrap(x0 + 1, image.width), y1 = Wrap(y0 + 1, image.height);
  // The weights come from the unwrapped floor, which keeps them in [0, 1]; the wrapped index would
  // not.
  const float tx = x - fx, ty = y - fy;
  const Rgba top = Mix(Texel(image, x0, y0, srgb), Texel(image, x1, y0, srgb), tx);
  const Rgba bottom = Mix(Texel(image, x0, y1, srgb), Texel(image, x1, y1, srgb), tx);
  // Texels were taken to linear before this point, so with `srgb` the blend is of light and not of
  // encoded bytes.
  return Mix(top, bottom, ty);
}

Rgba SurfaceLook::BaseColor(float u, float v) const {
  if (!baseColor) return factor;
  const Rgba t = Sample(*baseColor, u * uScale, v * vScale, true);
  return {t.r * factor.r, t.g * factor.g, t.b * factor.b, t.a * factor.a};
}

bool SurfaceLook::CutAway(float u, float v) const {
  // The comparison is strict, so an alpha equal to the cutoff stays. Testing `mask` first spares
  // unmasked materials the texture lookup.
  return mask && BaseColor(u, v).a < cutoff;
}

// Fills the look from scratch. Its texture pointers borrow from `maps`, which must outlive it.
// After a failure the look is only partly filled.
bool LookOf(const Material& material, const std::string& what, TextureMaps* maps, SurfaceLook* look,
            std::string* error) {
  *look = SurfaceLook{};
  if (!material.Given()) return true;
  look->given = true;
  const auto& f = material.baseColorFactor;
  look->factor = {f[0], f[1], f[2], f[3]};
  look->normalScale = material.normalScale;
  look->occlusionStrength = material.occlusionStrength;
  look->mask = material.alphaMode == AlphaMode::Mask;
  look->cutoff = material.alphaCutoff;
  look->uScale = material.uvScale[0];
  look->vScale = material.uvScale[1];
  // The chain stops at the first texture that fails, so `error` keeps that one's reason.
  return MapOf(material.baseColor, what, maps, &look->baseColor, error) &&
         MapOf(material.normal, what, maps, &look->normal, error) &&
         MapOf(material.occlusion, what, maps, &look->occlusion, error);
}

}  // namespace app::preview
