// Per-vertex wind data from the skeleton: the branch of each tree vertex, and the merged leaf
// mesh whose copies carry their leaf's and their branch's values.
#include "app/export/wind.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/core/file_space.h"
#include "app/export/leaf_copies.h"
#include "host/ids.h"
#include "host/thread_pool.h"

namespace app {
namespace {

// Vertices a thread takes at a time.
constexpr size_t VERTEX_PIECE = size_t{1} << 14;

// What every vertex of one tube shares, in the file's space: its level and phase, and the
// pivot and direction of its base.
struct Branch {
  float level = 0;
  float phase = 0;
  host::Vector pivot;
  host::Vector direction{0, 1, 0};
};

host::Vector Linear(const host::Matrix& m, const host::Vector& v) {
  return {m.v1.x * v.x + m.v2.x * v.y + m.v3.x * v.z, m.v1.y * v.x + m.v2.y * v.y + m.v3.y * v.z,
          m.v1.z * v.x + m.v2.z * v.y + m.v3.z * v.z};
}

host::Vector Centre(const sylvek::SkeletonRing& ring) {
  return {ring.centre.x, ring.centre.y, ring.centre.z};
}

// The branch of each tube, its pivot placed through `place` (host space of the mesh → the
// host space the values are wanted in) and then mirrored and scaled into the file's. A tube
// with fewer than two rings takes its parent's direction (and, with none, its parent's pivot).
std::vector<Branch> Branches(const sylvek::Skeleton& skeleton, const host::Matrix& place,
                             double scale) {
  std::vector<Branch> branches(skeleton.tubes.size());
  for (size_t t = 0; t < skeleton.tubes.size(); ++t) {
    const sylvek::Tube& tube = skeleton.tubes[t];
    Branch& b = branches[t];
    b.level = tube.kind == sylvek::TubeKind::Root ? ROOT_LEVEL : static_cast<float>(tube.depth);
    b.phase = TubePhase(static_cast<int32_t>(t));
    // Parents come before their children in the walk's order.
    const Branch* parent = tube.parent >= 0 ? &branches[tube.parent] : nullptr;
    if (parent) {
      b.pivot = parent->pivot;
      b.direction = parent->direction;
    }
    if (tube.ringCount >= 1) {
      const host::Vector base = MirrorZ(Transform(place, Centre(skeleton.rings[tube.firstRing])));
      b.pivot = {base.x * scale, base.y * scale, base.z * scale};
    }
    if (tube.ringCount >= 2) {
      const host::Vector a = Centre(skeleton.rings[tube.firstRing]);
      const host::Vector c = Centre(skeleton.rings[tube.firstRing + 1]);
      b.direction =
          Normalized(MirrorZ(Linear(place, {c.x - a.x, c.y - a.y, c.z - a.z})), b.direction);
    }
  }
  return branches;
}

uint8_t Byte(float value) {
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Sizes the arrays of `wind` for `vertices` vertices; with leaf values when `leaves`.
void Resize(WindVertices& wind, size_t vertices, bool leaves) {
  wind.levelAlongPhase.resize(3 * vertices);
  wind.pivot.resize(3 * vertices);
  wind.direction.resize(3 * vertices);
  wind.leaf.resize(leaves ? 4 * vertices : 0);
  wind.colors.resize(4 * vertices);
}

// Writes vertex `v`'s branch values and colour; flutter goes into the colour's alpha.
void Put(WindVertices& wind, size_t v, const Branch& b, float along, float flutter) {
  const float values[3] = {b.level, along, b.phase};
  const double pivot[3] = {b.pivot.x, b.pivot.y, b.pivot.z};
  const double direction[3] = {b.direction.x, b.direction.y, b.direction.z};
  for (size_t k = 0; k < 3; ++k) {
    wind.levelAlongPhase[3 * v + k] = values[k];
    wind.pivot[3 * v + k] = static_cast<float>(pivot[k]);
    wind.direction[3 * v + k] = static_cast<float>(direction[k]);
  }
  const float red = b.level < 0 ? 0.0f : b.level / COLOR_LEVELS;
  const uint8_t color[4] = {Byte(red), Byte(along), Byte(b.phase), Byte(flutter)};
  std::copy(color, color + 4, wind.colors.begin() + static_cast<ptrdiff_t>(4 * v));
}

float Along(int32_t boundary, const sylvek::Tube& tube) {
  if (tube.kind == sylvek::TubeKind::Root || tube.segmentCount <= 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(boundary) / static_cast<float>(tube.segmentCount));
}

// The tree's mesh matrix: the skeleton is in the mesh's space, leaves in the tree's.
host::Matrix MeshPlace(const TreeOutput& tree) {
  const host::PolygonObject* mesh = TreeMesh(tree);
  return mesh ? mesh->LocalMatrix() : host::Matrix{};
}

// Each vertex's distance from the leaf's origin over the farthest one's.
std::vector<float> Flutter(const ExportMesh& source) {
  std::vector<double> distance(source.VertexCount());
  double longest = 0;
  for (size_t v = 0; v < distance.size(); ++v) {
    const float* p = &source.positions[3 * v];
    distance[v] = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
    longest = std::max(longest, distance[v]);
  }
  std::vector<float> flutter(distance.size(), 0.0f);
  if (longest > 0) {
    for (size_t v = 0; v < distance.size(); ++v) {
      flutter[v] = static_cast<float>(distance[v] / longest);
    }
  }
  return flutter;
}

}  // namespace

float TubePhase(int32_t tube) {
  // A 32-bit integer mix (murmur's finaliser): neighbouring tubes get unrelated phases.
  uint32_t h = static_cast<uint32_t>(tube) * 0x9E3779B1u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);  // 24 bits: exact in a float
}

bool TreeWind(const ExportMesh& mesh, const sylvek::Skeleton& skeleton, double scale,
              WindVertices* wind, std::string* error, unsigned threads) {
  if (skeleton.tubes.empty() && mesh.VertexCount() > 0) {
    *error = "wind needs the tree's skeleton, and the build did not record it";
    return false;
  }
  int32_t points = 0;
  for (size_t v = 0; v < mesh.VertexCount(); ++v) points = std::max(points, mesh.points[v] + 1);
  // The tube and ring of each point of the mesh; −1 where no tube owns it.
  std::vector<int32_t> tubeOf(static_cast<size_t>(points), -1);
  for (size_t t = 0; t < skeleton.tubes.size(); ++t) {
    const sylvek::Tube& tube = skeleton.tubes[t];
    const int32_t end = std::min(points, tube.firstPoint + tube.ringCount * tube.sides);
    for (int32_t p = std::max(0, tube.firstPoint); p < end; ++p)
      tubeOf[p] = static_cast<int32_t>(t);
  }
  const std::vector<Branch> branches = Branches(skeleton, host::Matrix{}, scale);
  for (size_t v = 0; v < mesh.VertexCount(); ++v) {
    if (const int32_t p = mesh.points[v]; tubeOf[p] < 0) {
      *error = "wind: mesh point " + std::to_string(p) + " belongs to no tube of the skeleton";
      return false;
    }
  }
  Resize(*wind, mesh.VertexCount(), false);
  host::ParallelPieces(mesh.VertexCount(), VERTEX_PIECE, host::ThreadCount(threads),
                       [&](size_t begin, size_t end) {
                         for (size_t v = begin; v < end; ++v) {
                           const int32_t p = mesh.points[v];
                           const int32_t t = tubeOf[p];
                           const sylvek::Tube& tube = skeleton.tubes[t];
                           const int32_t ring = (p - tube.firstPoint) / tube.sides;
                           const int32_t boundary = skeleton.rings[tube.firstRing + ring].boundary;
                           Put(*wind, v, branches[t], Along(boundary, tube), 0);
                         }
                       });
  return true;
}

bool MergedLeaves(const TreeOutput& tree, int slot, const ExportMesh& source, double scale,
                  ExportMesh* merged, WindVertices* wind, std::string* error, unsigned threads) {
  const std::vector<sylvek::LeafOnTube>& entries = tree.skeleton.leaves[slot];
  // The placeable instances of the slot and their skeleton entries, in the output's order.
  std::vector<std::pair<const host::BaseObject*, sylvek::LeafOnTube>> shown;
  size_t index = 0;
  for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
       o = o->Next()) {
    if (o->Type() != host::OBJECT_INSTANCE || LeafSlotOf(tree, o) != slot) continue;
    if (index >= entries.size()) {
      *error = "wind: the skeleton records " + std::to_string(entries.size()) + " leaves of slot " +
               std::to_string(slot + 1) + ", the tree has more";
      return false;
    }
    const sylvek::LeafOnTube entry = entries[index++];
    if (entry.tube < 0 || static_cast<size_t>(entry.tube) >= tree.skeleton.tubes.size()) {
      *error = "wind: leaf " + std::to_string(index - 1) + " grew on tube " +
               std::to_string(entry.tube) + ", which the skeleton does not have";
      return false;
    }
    if (Placeable(o->LocalMatrix())) shown.emplace_back(o, entry);
  }
  const std::vector<Branch> branches = Branches(tree.skeleton, MeshPlace(tree), scale);
  const std::vector<float> flutter = Flutter(source);
  const size_t vertices = source.VertexCount();
  ResizeExportMesh(*merged, vertices * shown.size(), source.PolygonCount() * shown.size());
  Resize(*wind, vertices * shown.size(), true);
  // Each copy writes its own range of the arrays.
  const auto copy = [&](size_t i) {
    const host::Matrix m = FilePlace(shown[i].first->LocalMatrix(), scale);
    AppendLeafCopy(source, m, i * vertices, i * source.PolygonCount(), *merged);
    const sylvek::LeafOnTube on = shown[i].second;
    const sylvek::Tube& tube = tree.skeleton.tubes[on.tube];
    // A leaf sits at its segment's end.
    const float along = Along(on.segment + 1, tube);
    const double pivot[3] = {m.offset.x, m.offset.y, m.offset.z};
    for (size_t v = 0; v < vertices; ++v) {
      const size_t g = i * vertices + v;
      Put(*wind, g, branches[on.tube], along, flutter[v]);
      for (size_t k = 0; k < 3; ++k) wind->leaf[4 * g + k] = static_cast<float>(pivot[k]);
      wind->leaf[4 * g + 3] = flutter[v];
    }
  };
  host::ParallelPieces(shown.size(), LEAF_PIECE, host::ThreadCount(threads),
                       [&](size_t begin, size_t end) {
                         for (size_t i = begin; i < end; ++i) copy(i);
                       });
  return true;
}

}  // namespace app
