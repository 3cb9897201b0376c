// Crossed cards for an impostor.
#include "app/impostor/cards.h"

namespace app::impostor {
namespace {

using preview::Vec3;

void Push(std::vector<float>* to, Vec3 v) {
  to->insert(to->end(), {v.x, v.y, v.z});
}

// One quad: corners bottom-left, top-left, top-right, bottom-right of the picture. The host's
// face normal is (b − a) × (c − a), and up × right points towards the viewer.
void AddQuad(const ViewLayout& view, Vec3 centre, int atlasSize, ImpostorMesh* mesh) {
  const preview::OrthographicView& p = view.projection;
  const Vec3 r = p.right * p.halfWidth, u = p.up * p.halfHeight;
  const Vec3 corners[4] = {centre - r - u, centre - r + u, centre + r + u, centre + r - u};
  const auto size = static_cast<float>(atlasSize);
  const float u0 = static_cast<float>(view.rect.x) / size;
  const float u1 = static_cast<float>(view.rect.x + view.rect.width) / size;
  // Host texture coordinates run up from the atlas's bottom row; rects count rows from the top.
  const float vTop = 1 - static_cast<float>(view.rect.y) / size;
  const float vBottom = 1 - static_cast<float>(view.rect.y + view.rect.height) / size;
  const float uvs[8] = {u0, vBottom, u0, vTop, u1, vTop, u1, vBottom};
  const auto first = static_cast<uint32_t>(mesh->positions.size() / 3);
  for (int k = 0; k < 4; ++k) {
    Push(&mesh->positions, corners[k]);
    Push(&mesh->normals, -p.forward);
    mesh->uvs.insert(mesh->uvs.end(), {uvs[2 * k], uvs[2 * k + 1]});
  }
  mesh->indices.insert(mesh->indices.end(),
                       {first, first + 1, first + 2, first, first + 2, first + 3});
}

}  // namespace

ImpostorMesh Cards(const std::vector<ViewLayout>& views, const preview::Box& bounds,
                   int atlasSize) {
  ImpostorMesh mesh;
  for (size_t i = 0; i < views.size(); ++i) {
    Vec3 centre = views[i].projection.centre;
    if (i + 1 == views.size()) centre.y = bounds.min.y + bounds.Extent().y * (2.0f / 3.0f);
    AddQuad(views[i], centre, atlasSize, &mesh);
  }
  return mesh;
}

}  // namespace app::impostor
