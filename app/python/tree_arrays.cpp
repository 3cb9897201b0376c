// A built tree as flat arrays.
#include "app/python/tree_arrays.h"

#include "host/ids.h"
#include "host/tags.h"

namespace app {
namespace {

// Flattens an evaluated tree into plain vectors. ArraysOf takes the mesh's points, polygons and
// UVWs, then walks the output's direct children for leaf instances, and last copies the skeleton
// if asked. The slots gathered in that walk drive FillSkeleton, so the walk has to come first; its
// order ties leafSlots, leafMatrices, leafTube and leafSegment together, index by index.
template <class T>
void Append(std::vector<T>& out, const host::Vector& v) {
  out.push_back(static_cast<T>(v.x));
  out.push_back(static_cast<T>(v.y));
  out.push_back(static_cast<T>(v.z));
}

void AppendMesh(const host::PolygonObject& mesh, TreeArrays* arrays) {
  // Widened before multiplying, so that the product is not formed in 32 bits: 800 million points
  // times 3 is 2.4 billion, past the int32_t limit of 2,147,483,647.
  arrays->points.reserve(static_cast<size_t>(mesh.PointCount()) * 3);
  for (int32_t i = 0; i < mesh.PointCount(); ++i) Append(arrays->points, mesh.Points()[i]);
  arrays->quads.reserve(static_cast<size_t>(mesh.PolygonCount()) * 4);
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    const host::Polygon& p = mesh.Polygons()[i];
    arrays->quads.insert(arrays->quads.end(), {p.a, p.b, p.c, p.d});
  }
  // Polygons past the UVW tag's entries (or without a tag) get zeros: one entry per polygon.
  const auto* tag = static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  arrays->uvw.reserve(static_cast<size_t>(mesh.PolygonCount()) * 12);
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    const host::UVWStruct e = tag && i < tag->Count() ? tag->Entry(i) : host::UVWStruct{};
    for (const host::Vector* corner : {&e.a, &e.b, &e.c, &e.d}) Append(arrays->uvw, *corner);
  }
}

// The effective local matrix (axes times scale, position as offset) as a 4×4 for column vectors.
void AppendMatrix(const host::BaseObject& instance, std::vector<float>& out) {
  const host::Matrix m = instance.LocalMatrix();
  const host::Vector* columns[4] = {&m.v1, &m.v2, &m.v3, &m.offset};
  // Reads across the four column vectors to write row by row: row 0 is v1.x, v2.x, v3.x, offset.x.
  // An offset of (5, 6, 7) therefore lands at entries 3, 7 and 11 of the 16.
  for (int row = 0; row < 3; ++row) {
    for (const host::Vector* c : columns) {
      out.push_back(static_cast<float>(row == 0 ? c->x : row == 1 ? c->y : c->z));
    }
  }
  out.insert(out.end(), {0.0f, 0.0f, 0.0f, 1.0f});
}

void FillSkeleton(const sylvek::Skeleton& skeleton, const std::vector<int32_t>& slots,
                  SkeletonArrays* out) {
  // Tubes and rings are copied in the record's order, so a row here has the same index as its
  // entry in skeleton.tubes or skeleton.rings.
  for (const sylvek::Tube& t : skeleton.tubes) {
    out->tubeParent.push_back(t.parent);
    out->tubeDepth.push_back(t.depth);
    out->tubeKind.push_back(t.kind == sylvek::TubeKind::Root ? 1 : 0);
    out->tubeSides.push_back(t.sides);
    out->tubeFirstSegment.push_back(t.firstSegment);
    out->tubeSegmentCount.push_back(t.segmentCount);
    out->tubeFirstPoint.push_back(t.firstPoint);
    out->tubeFirstPolygon.push_back(t.firstPolygon);
    out->tubeFirstRing.push_back(t.firstRing);
    out->tubeRingCount.push_back(t.ringCount);
  }
  for (const sylvek::SkeletonRing& r : skeleton.rings) {
    out->ringCentre.insert(out->ringCentre.end(), {r.centre.x, r.centre.y, r.centre.z});
    out->ringRadius.push_back(r.radius);
    out->ringBoundary.push_back(r.boundary);
  }
  // Each slot's list is in the order of that slot's instances.
  size_t next[2] = {0, 0};
  // next counts the instances met so far in each slot. Slots 0, 1, 0 take leaves[0][0],
  // leaves[1][0] and leaves[0][1]. A slot must be 0 or 1, since next has two entries.
  for (const int32_t slot : slots) {
    const std::vector<sylvek::LeafOnTube>& list = skeleton.leaves[static_cast<size_t>(slot)];
    const size_t n = next[slot]++;
    // An instance past the end of its slot's list gets -1 for both, which keeps one row per
    // instance.
    const sylvek::LeafOnTube leaf = n < list.size() ? list[n] : sylvek::LeafOnTube{-1, -1};
    out->leafTube.push_back(leaf.tube);
    out->leafSegment.push_back(leaf.segment);
  }
}

}  // namespace

TreeArrays ArraysOf(const TreeOutput& tree, bool skeleton) {
  TreeArrays arrays;
  if (const host::PolygonObject* mesh = TreeMesh(tree)) AppendMesh(*mesh, &arrays);
  // A tree without an output gives the loop nothing to start from, and the leaf arrays stay empty.
  for (const host::BaseObject* o = tree.output ? tree.output->FirstChild() : nullptr; o;
       o = o->Next()) {
    if (o->Type() != host::OBJECT_INSTANCE) continue;
    const int slot = LeafSlotOf(tree, o);
    if (slot < 0) continue;  // an instance of nothing places nothing
    arrays.leafSlots.push_back(slot);
    AppendMatrix(*o, arrays.leafMatrices);
  }
  arrays.hasSkeleton = skeleton;
  if (skeleton) FillSkeleton(tree.skeleton, arrays.leafSlots, &arrays.skeleton);
  return arrays;
}

}  // namespace app
