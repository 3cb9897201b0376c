// The impostor's cards as the last level of detail.
#include "app/lod/impostor_level.h"

#include "host/ids.h"
#include "host/polygon.h"
#include "host/tags.h"

namespace app {

// Turns the impostor's flat arrays of cards into a host object hierarchy. Sizes come from the
// arrays: three floats per vertex, three indices per triangle. Points are copied as they are,
// since the cards are already in host space, and each triangle becomes one polygon with one UVW
// entry of the same index. The mesh is then named, given its tag and put under a null object,
// whose pointer is what the caller receives.
std::unique_ptr<host::BaseObject> ImpostorLevel(const Impostor& impostor, const std::string& name,
                                                const std::string& meshName) {
  const ImpostorMesh& cards = impostor.mesh;
  const int32_t vertices = static_cast<int32_t>(cards.positions.size() / 3);
  const int32_t triangles = static_cast<int32_t>(cards.indices.size() / 3);
  auto points = host::FixedArray<host::Vector>::Unfilled(vertices);
  auto polygons = host::FixedArray<host::Polygon>::Unfilled(triangles);
  auto tag = std::make_unique<host::UVWTag>(triangles);
  // An allocation that falls short shows only in its count, so all three are checked before the
  // first write.
  if (points.size() != vertices || polygons.size() != triangles || tag->Count() != triangles) {
    return nullptr;
  }
  for (int32_t i = 0; i < vertices; ++i) {
    const float* p = &cards.positions[3 * static_cast<size_t>(i)];
    points[i] = {p[0], p[1], p[2]};
  }
  // The cards' v rises from the atlas's bottom row; the host's runs down from its top.
  auto uv = [&](uint32_t v) {
    return host::Vector{cards.uvs[2 * v], 1.0 - cards.uvs[2 * v + 1], 0};
  };
  const host::UVWHandle handle = tag->WriteHandle();
  for (int32_t i = 0; i < triangles; ++i) {
    const uint32_t* t = &cards.indices[3 * static_cast<size_t>(i)];
    const int32_t a = static_cast<int32_t>(t[0]), b = static_cast<int32_t>(t[1]),
                  c = static_cast<int32_t>(t[2]);
    // A triangle is a polygon whose last corner repeats the third; the UVW entry below repeats its
    // corner likewise.
    polygons[i] = {a, b, c, c};
    host::SetUVW(handle, i, {uv(t[0]), uv(t[1]), uv(t[2]), uv(t[2])});
  }
  auto root = std::make_unique<host::BaseObject>(host::OBJECT_NULL);
  root->SetName(name);
  auto* mesh = new host::PolygonObject(std::move(points), std::move(polygons));
  mesh->SetName(meshName);
  mesh->AttachTag(std::move(tag));
  mesh->InsertUnder(root.get());
  return root;
}

}  // namespace app
