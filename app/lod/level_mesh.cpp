// Rebuilding a tree's tubes with fewer sides and rings.
#include "app/lod/level_mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/ids.h"
#include "host/tags.h"
#include "source/growth/uvw.h"

namespace app {
namespace {

// Builds a lower level's mesh by walking the skeleton's tubes and appending what remains of each
// to one growing MeshParts. Tubes too thin for the plan are passed over. A tube in the expected
// ring layout is rebuilt from a choice of its rings and sides, while one in another layout has its
// polygons copied. Both ways append the tube's points first and number its polygons from where
// those points begin, so tubes share no points. MeshOf turns the collected parts into a host mesh
// at the end.
struct Quad {
  host::Polygon points;
  host::UVWStruct uvw;
};

// The mesh as it grows: points and quadrangles with their UVWs.
struct MeshParts {
  std::vector<host::Vector> points;
  std::vector<Quad> quads;
};

// Null when the mesh carries no UVW tag; callers test for it before reading entries.
const host::UVWTag* UvwOf(const host::PolygonObject& mesh) {
  return static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
}

// Whether the tube's polygons are its rings' quadrangles in the walk's order (ring r, side i:
// points r·n + i, (r+1)·n + i, …), the only layout rebuilt; others are copied as they are.
bool HasRingLayout(const host::PolygonObject& mesh, const sylvek::Tube& tube) {
  // The counts are held against the mesh before any polygon is read. A tube of 5 rings and 8 sides
  // needs 32 polygons and 40 points from its first ones on.
  const int64_t n = tube.sides;
  const int64_t quads = (tube.ringCount - 1) * n;
  if (n < 3 || tube.ringCount < 2 || tube.firstPolygon + quads > mesh.PolygonCount() ||
      tube.firstPoint + tube.ringCount * n > mesh.PointCount()) {
    return false;
  }
  // Side 0 stands for its ring: its corners a and b must be the first points of ring r and of the
  // next one.
  for (int64_t r = 0; r + 1 < tube.ringCount; ++r) {
    const host::Polygon& p = mesh.Polygons()[tube.firstPolygon + r * n];
    if (p.a != tube.firstPoint + r * n || p.b != tube.firstPoint + (r + 1) * n) return false;
  }
  return true;
}

// The v at ring r of the tube: where its segment starts, or for the last ring where the one
// before ends; and whether the texture runs on through it (a level's start restarts it).
struct RingV {
  double v;
  bool continuous;
};

RingV RingVOf(const host::UVWTag& uvw, const sylvek::Tube& tube, int r) {
  const int64_t n = tube.sides;
  // Corner a of a quadrangle lies on its lower ring and b on the next, so b of the segment before
  // and a of the one after both give ring r's v. Ring 0 has no segment before it and counts as not
  // continuous.
  const double before =
      r > 0 ? uvw.Entry(static_cast<int32_t>(tube.firstPolygon + (r - 1) * n)).b.y : 0;
  if (r + 1 == tube.ringCount) return {before, false};
  const double after = uvw.Entry(static_cast<int32_t>(tube.firstPolygon + r * n)).a.y;
  return {after, r > 0 && before == after};
}

// The rings of the tube kept: both ends, and of the rest each one where the tube bends or the
// texture restarts, or whose neighbour before was skipped.
std::vector<int> KeptRings(const TreeOutput& tree, const host::UVWTag& uvw,
                           const sylvek::Tube& tube, float straightCosine) {
  // Expects at least two rings, or ring 0 would be listed twice.
  const auto& rings = tree.skeleton.rings;
  std::vector<int> kept{0};
  for (int r = 1; r + 1 < tube.ringCount; ++r) {
    const sylvek::Vec3f& a = rings[tube.firstRing + r - 1].centre;
    const sylvek::Vec3f& b = rings[tube.firstRing + r].centre;
    const sylvek::Vec3f& c = rings[tube.firstRing + r + 1].centre;
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double wx = c.x - b.x, wy = c.y - b.y, wz = c.z - b.z;
    // The product of both segments' lengths, so that the dot product can be held against the
    // cosine without normalising. Segments (0, 1, 0) and (0.1, 1, 0) have a cosine of about 0.995:
    // the ring between them stays at a limit of 0.996 and may go at 0.985. A segment of no length
    // counts as a bend, so its ring stays.
    const double lengths = std::sqrt((ux * ux + uy * uy + uz * uz) * (wx * wx + wy * wy + wz * wz));
    const bool straight = lengths > 0 && (ux * wx + uy * wy + uz * wz) >= straightCosine * lengths;
    // The first test keeps two neighbouring rings from both being skipped. A straight tube of six
    // rings with unbroken texture keeps 0, 2, 4 and 5.
    if (kept.back() == r - 1 && straight && RingVOf(uvw, tube, r).continuous) continue;
    kept.push_back(r);
  }
  kept.push_back(tube.ringCount - 1);
  return kept;
}

void AddRebuiltTube(const TreeOutput& tree, const host::PolygonObject& mesh,
                    const host::UVWTag& uvw, const sylvek::Tube& tube, const LevelPlan& plan,
                    MeshParts& parts) {
  const int n = tube.sides;
  // Eight sides divided by 2 give 4; six divided by 4 would give 1 and are raised to 3, the fewest
  // that enclose a volume.
  const int m = std::max(3, n / plan.sideDivisor);
  const std::vector<int> rings = KeptRings(tree, uvw, tube, plan.straightCosine);
  const int32_t first = static_cast<int32_t>(parts.points.size());
  for (const int r : rings) {
    for (int j = 0; j < m; ++j) {
      // Every divisor-th of the ring's own points: the level keeps the tree's silhouette.
      const int k = static_cast<int>(static_cast<int64_t>(j) * n / m);
      // With n = 10 and m = 3, k is 0, 3 and 6: the spacing may be uneven, but no point is taken
      // twice as long as m is at most n.
      parts.points.push_back(mesh.Points()[tube.firstPoint + static_cast<int64_t>(r) * n + k]);
    }
  }
  for (size_t q = 0; q + 1 < rings.size(); ++q) {
    // The end is read from the segment just before the next kept ring, not from that ring's own v.
    // Where the texture restarts there, say from 1 to 0, the quadrangle must still end at 1.
    const sylvek::SegmentV v{
        RingVOf(uvw, tube, rings[q]).v,
        uvw.Entry(static_cast<int32_t>(tube.firstPolygon + (rings[q + 1] - 1) * int64_t{n})).b.y};
    // Index of kept ring q's first point; each kept ring takes m points in a row.
    const int32_t s = first + static_cast<int32_t>(q) * m;
    for (int i = 0; i < m; ++i) {
      // The last side closes the ring on its first point. With s = 20 and m = 4, side 3 has the
      // corners 23, 27, 24 and 20.
      const int j = i + 1 == m ? 0 : i + 1;
      parts.quads.push_back(
          {{s + i, s + m + i, s + m + j, s + j}, sylvek::QuadrangleUVW(sylvek::RingU(i, m), v)});
    }
  }
}

// A tube's polygons as they are, with their own points.
void AddCopiedTube(const host::PolygonObject& mesh, const host::UVWTag& uvw,
                   const sylvek::Tube& tube, int32_t polygonCount, MeshParts& parts) {
  const int32_t first = static_cast<int32_t>(parts.points.size());
  const int32_t pointCount = tube.ringCount * tube.sides;
  for (int32_t i = 0; i < pointCount && tube.firstPoint + i < mesh.PointCount(); ++i) {
    parts.points.push_back(mesh.Points()[tube.firstPoint + i]);
  }
  // The number of points really copied, which is less than pointCount where the mesh ends early.
  const int32_t last = static_cast<int32_t>(parts.points.size()) - first;
  auto local = [&](int32_t p) { return p - tube.firstPoint; };
  for (int32_t i = 0; i < polygonCount; ++i) {
    const host::Polygon& p = mesh.Polygons()[tube.firstPolygon + i];
    const int32_t corners[4] = {local(p.a), local(p.b), local(p.c), local(p.d)};
    // A polygon with a corner outside the tube's copied points is left out whole, as its index
    // would land on another tube's points or on none.
    if (std::any_of(corners, corners + 4, [&](int32_t c) { return c < 0 || c >= last; })) continue;
    parts.quads.push_back(
        {{first + corners[0], first + corners[1], first + corners[2], first + corners[3]},
         uvw.Entry(tube.firstPolygon + i)});
  }
}

// The thickest ring among the tubes without a parent. With no such tube it is 0, and then no tube
// counts as a twig.
float TrunkRadius(const sylvek::Skeleton& skeleton) {
  float radius = 0;
  for (const sylvek::Tube& tube : skeleton.tubes) {
    if (tube.parent >= 0) continue;
    for (int32_t r = 0; r < tube.ringCount; ++r) {
      radius = std::max(radius, skeleton.rings[tube.firstRing + r].radius);
    }
  }
  return radius;
}

// A tube is judged by its thickest ring, so a branch that tapers to a fine tip isn't dropped for
// the tip.
float ThickestRing(const sylvek::Skeleton& skeleton, const sylvek::Tube& tube) {
  float radius = 0;
  for (int32_t r = 0; r < tube.ringCount; ++r) {
    radius = std::max(radius, skeleton.rings[tube.firstRing + r].radius);
  }
  return radius;
}

std::unique_ptr<host::PolygonObject> MeshOf(const MeshParts& parts,
                                            const host::PolygonObject& tree) {
  auto points = host::FixedArray<host::Vector>::Unfilled(static_cast<int32_t>(parts.points.size()));
  auto polygons =
      host::FixedArray<host::Polygon>::Unfilled(static_cast<int32_t>(parts.quads.size()));
  auto tag = std::make_unique<host::UVWTag>(static_cast<int32_t>(parts.quads.size()));
  // Short allocations are caught here, before anything is written into them.
  if (static_cast<size_t>(points.size()) != parts.points.size() ||
      static_cast<size_t>(polygons.size()) != parts.quads.size() ||
      static_cast<size_t>(tag->Count()) != parts.quads.size()) {
    return nullptr;
  }
  std::copy(parts.points.begin(), parts.points.end(), points.data());
  const host::UVWHandle handle = tag->WriteHandle();
  for (size_t i = 0; i < parts.quads.size(); ++i) {
    polygons[static_cast<int32_t>(i)] = parts.quads[i].points;
    host::SetUVW(handle, static_cast<int32_t>(i), parts.quads[i].uvw);
  }
  auto mesh = std::make_unique<host::PolygonObject>(std::move(points), std::move(polygons));
  mesh->SetName(tree.Name());
  // The points are in the tree mesh's local space, so the new mesh needs the same matrix to stand
  // where the tree does.
  mesh->SetMatrix(tree.LocalMatrix());
  mesh->AttachTag(std::move(tag));
  if (const host::BaseTag* phong = tree.FindTag(host::TAG_PHONG)) {
    auto copy = std::make_unique<host::BaseTag>(host::TAG_PHONG);
    copy->Data() = phong->Data();
    mesh->AttachTag(std::move(copy));
  }
  return mesh;
}

}  // namespace

// The tree must have a mesh, as the result of TreeMesh is dereferenced at once.
std::unique_ptr<host::PolygonObject> RebuildMesh(const TreeOutput& tree, const LevelPlan& plan) {
  const host::PolygonObject& mesh = *TreeMesh(tree);
  const host::UVWTag* uvw = UvwOf(mesh);
  const sylvek::Skeleton& skeleton = tree.skeleton;
  // A trunk radius of 20 and a twigRadius of 0.03 drop tubes whose thickest ring is under 0.6; one
  // exactly at the limit stays.
  const float twig = plan.twigRadius * TrunkRadius(skeleton);
  MeshParts parts;
  for (size_t t = 0; t < skeleton.tubes.size(); ++t) {
    const sylvek::Tube& tube = skeleton.tubes[t];
    if (tube.ringCount < 2 || ThickestRing(skeleton, tube) < twig) continue;
    if (uvw && HasRingLayout(mesh, tube)) {
      AddRebuiltTube(tree, mesh, *uvw, tube, plan, parts);
    } else if (uvw) {
      AddCopiedTube(mesh, *uvw, tube, (tube.ringCount - 1) * tube.sides, parts);
    }
  }
  return MeshOf(parts, mesh);
}

}  // namespace app
