// Rendering an impostor: the options checked, the scene built once, every view rendered into
// its rectangle, the colour bled, the cards and the material made.
#include "app/impostor/impostor.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "app/impostor/bleed.h"
#include "app/impostor/cards.h"
#include "app/impostor/layout.h"
#include "app/preview/orthographic.h"
#include "app/preview/scene.h"
#include "host/thread_pool.h"

namespace app {
namespace {

// Reports the first option out of range. It runs before the scene is built, so a bad option costs
// no work.
bool CheckOptions(const ImpostorOptions& o, std::string* error) {
  if (o.views < IMPOSTOR_MIN_VIEWS || o.views > IMPOSTOR_MAX_VIEWS || o.views % 2 != 0) {
    *error = "the impostor's view count is " + std::to_string(o.views) + "; it must be even, " +
             std::to_string(IMPOSTOR_MIN_VIEWS) + " to " + std::to_string(IMPOSTOR_MAX_VIEWS);
    return false;
  }
  // A power of two shares no bit with the number below it: 1024 & 1023 is 0, but 1000 & 999 is
  // 992. The test for above 0 is needed because 0 would pass the bit test.
  const bool power = o.atlasSize > 0 && (o.atlasSize & (o.atlasSize - 1)) == 0;
  if (!power || o.atlasSize < IMPOSTOR_MIN_ATLAS || o.atlasSize > IMPOSTOR_MAX_ATLAS) {
    *error = "the impostor's atlas size is " + std::to_string(o.atlasSize) +
             "; it must be a power of two, " + std::to_string(IMPOSTOR_MIN_ATLAS) + " to " +
             std::to_string(IMPOSTOR_MAX_ATLAS) + " pixels";
    return false;
  }
  if (o.samplesPerPixel < 1 || o.samplesPerPixel > IMPOSTOR_MAX_SAMPLES) {
    *error = "the impostor's samples per pixel is " + std::to_string(o.samplesPerPixel) +
             "; it must be 1 to " + std::to_string(IMPOSTOR_MAX_SAMPLES);
    return false;
  }
  // Negative counts must stop here: the later cast to unsigned would turn them into huge ones.
  if (o.threads < 0) {
    *error = "the impostor's thread count is " + std::to_string(o.threads) + "; 0 means all cores";
    return false;
  }
  return true;
}

// The scene's bounds with the leaves' own extents, which the scene's box (their positions)
// leaves out.
preview::Box TreeBounds(const preview::Scene& scene) {
  preview::Box box = scene.bounds;
  RTCBounds b;
  rtcGetSceneBounds(scene.top, &b);
  // Takes the Embree box only if its x range is ordered and finite, so an empty or unbounded one
  // cannot spoil the box the layout is made from.
  if (b.lower_x <= b.upper_x && std::isfinite(b.lower_x) && std::isfinite(b.upper_x)) {
    box.Add({b.lower_x, b.lower_y, b.lower_z});
    box.Add({b.upper_x, b.upper_y, b.upper_z});
  }
  return box;
}

std::array<float, 3> Array(preview::Vec3 v) {
  return {v.x, v.y, v.z};
}

// Copies `picture`'s rows into `rect` of `atlas`.
void Place(const Image& picture, const AtlasRect& rect, Image* atlas) {
  // Bytes per row. The picture must have the atlas's channel count and fit in `rect`; neither is
  // checked here.
  const auto row = static_cast<size_t>(picture.width) * picture.channels;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* from = &picture.pixels[static_cast<size_t>(y) * row];
    // Byte offset of the row's first texel: for a rect at (8, 2) in an RGBA atlas 64 wide, row 0
    // starts at (2 * 64 + 8) * 4 = 544.
    const size_t to = (static_cast<size_t>(rect.y + y) * atlas->width + rect.x) * atlas->channels;
    std::copy(from, from + row, atlas->pixels.begin() + static_cast<std::ptrdiff_t>(to));
  }
}

// Null means the encoding failed and `error` has the reason.
std::shared_ptr<const Texture> PngTexture(const Image& image, const std::string& name,
                                          std::string* error) {
  auto texture = std::make_shared<Texture>();
  texture->name = name;
  texture->mimeType = "image/png";
  std::string bytes;
  if (!EncodePng(image, &bytes, error)) return nullptr;
  texture->bytes = std::move(bytes);
  return texture;
}

// Encodes the atlases as they are now, so it must run after the last view has been placed and
// bled.
bool MakeMaterial(Impostor* impostor, std::string* error) {
  Material& m = impostor->material;
  m.name = "impostor";
  m.baseColor = PngTexture(impostor->color, "impostor_color", error);
  if (!m.baseColor) return false;
  m.normal = PngTexture(impostor->normal, "impostor_normal", error);
  if (!m.normal) return false;
  // Texels are either drawn or cut out at the cutoff. Bled texels keep alpha 0, so their colour
  // shows only through filtering at the edge.
  m.alphaMode = AlphaMode::Mask;
  m.alphaCutoff = 0.5f;
  m.doubleSided = false;  // a card's back face is the opposite view's own quad
  return true;
}

}  // namespace

// Everything is built in a local impostor and moved to `out` at the end, so a failure or a
// cancelled render leaves `out` untouched.
bool RenderImpostor(const TreeOutput& tree, const ImpostorOptions& options, Impostor* out,
                    std::string* error) {
  if (!CheckOptions(options, error)) return false;
  // Resolved once, then used for building the scene and for every view.
  const unsigned threads = host::ThreadCount(static_cast<unsigned>(options.threads));
  preview::Scene scene;
  if (!preview::BuildScene(tree, static_cast<int>(threads), &scene, error)) return false;
  scene.ground = false;  // a card stands on whatever ground the game has
  // The same box feeds LayOut and Cards, so the pictures and the quads carrying them agree on
  // where the tree is.
  const preview::Box bounds = TreeBounds(scene);
  const std::vector<impostor::ViewLayout> layouts =
      impostor::LayOut(bounds, options.views, options.atlasSize);

  Impostor impostor;
  const int size = options.atlasSize;
  // The atlases can be large, 7 MiB together at 1024 a side, so running out of memory here becomes
  // an ordinary error.
  try {
    const auto texels = static_cast<size_t>(size) * static_cast<size_t>(size);
    // Zero alpha everywhere: texels no view covers stay transparent, and Bleed counts them as
    // unfilled.
    impostor.color = Image{size, size, 4, std::vector<uint8_t>(texels * 4, 0)};
    impostor.normal = Image{size, size, 3, std::vector<uint8_t>(texels * 3)};
  } catch (const std::bad_alloc&) {
    *error = "not enough memory for a " + std::to_string(size) + "x" + std::to_string(size) +
             " impostor atlas";
    return false;
  }
  // Starts every normal as (128, 128, 255), the usual normal-map colour for straight out of the
  // surface, so texels outside all views stay flat.
  for (size_t i = 0; i < impostor.normal.pixels.size(); i += 3) {
    impostor.normal.pixels[i] = impostor.normal.pixels[i + 1] = 128;
    impostor.normal.pixels[i + 2] = 255;
  }
  for (const impostor::ViewLayout& layout : layouts) {
    preview::OrthographicOptions o;
    // The picture is rendered at exactly the rectangle's size, which Place relies on.
    o.width = layout.rect.width;
    o.height = layout.rect.height;
    o.samplesPerPixel = options.samplesPerPixel;
    o.threads = threads;
    o.cancel = options.cancel;
    preview::OrthographicPicture picture;
    if (!preview::RenderOrthographic(scene, layout.projection, o, &picture, error)) return false;
    Place(picture.color, layout.rect, &impostor.color);
    Place(picture.normal, layout.rect, &impostor.normal);
    // Comes after both Place calls because it finds the silhouette from the alpha in the atlas and
    // changes colour and normal together.
    impostor::Bleed(layout.rect, &impostor.color, &impostor.normal);
    const preview::OrthographicView& p = layout.projection;
    // The stored direction is -forward, towards the viewer, the same one Cards gives the quad as
    // its normal. Views keep the order of the layouts.
    impostor.views.push_back({layout.rect, Array(-p.forward), Array(p.right), Array(p.up)});
  }
  // Cards takes the last layout for the top view, so `layouts` must be passed in the order LayOut
  // gave.
  impostor.mesh = impostor::Cards(layouts, bounds, size);
  if (!MakeMaterial(&impostor, error)) return false;
  *out = std::move(impostor);
  return true;
}

}  // namespace app
