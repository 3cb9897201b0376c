// Capsules along a tree's thick tubes, and the hull mesh around them.
#include "app/export/colliders.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/core/file_space.h"

namespace app {
namespace {

using V = std::array<double, 3>;

V Sub(const V& a, const V& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double Dot(const V& a, const V& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V Cross(const V& a, const V& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V Scaled(const V& a, double s) {
  return {a[0] * s, a[1] * s, a[2] * s};
}
// A zero vector gives the y axis instead of a division by zero, so a capsule made of a single ring
// still has an axis to build its hull along.
V Unit(const V& a) {
  const double n = std::sqrt(Dot(a, a));
  return n > 0 ? Scaled(a, 1 / n) : V{0, 1, 0};
}

V Centre(const sylvek::SkeletonRing& ring) {
  return {ring.centre.x, ring.centre.y, ring.centre.z};
}

double DistanceToSegment(const V& p, const V& a, const V& b) {
  const V ab = Sub(b, a);
  const double length2 = Dot(ab, ab);
  // The clamp keeps the nearest point on the segment itself, so beyond an end the distance is to
  // that end; a segment of no length measures from `a`.
  const double t = length2 > 0 ? std::clamp(Dot(Sub(p, a), ab) / length2, 0.0, 1.0) : 0.0;
  const V d = Sub(p, {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]});
  return std::sqrt(Dot(d, d));
}

// Whether rings first..last (inclusive) make one capsule: no step turns more than the bend
// limit from the first, and every centre lies within half the thickest radius of the chord.
bool OneRun(const sylvek::SkeletonRing* rings, size_t first, size_t last, double* radius) {
  // Needs first < last, since the first step reads rings[first + 1]. `radius` is written only on
  // success, so a failed try leaves the caller's value alone.
  const double cosLimit = std::cos(COLLIDER_BEND_DEGREES * std::numbers::pi / 180);
  const V start = Centre(rings[first]);
  const V end = Centre(rings[last]);
  const V firstStep = Unit(Sub(Centre(rings[first + 1]), start));
  double thickest = 0;
  for (size_t r = first; r <= last; ++r) thickest = std::max(thickest, double{rings[r].radius});
  for (size_t r = first + 1; r <= last; ++r) {
    const V step = Sub(Centre(rings[r]), Centre(rings[r - 1]));
    // Two rings at one place have no direction, and Unit's y axis in its stead could end the run,
    // so such a step is passed over. The limit is cos 20°, about 0.94.
    if (Dot(step, step) > 0 && Dot(Unit(step), firstStep) < cosLimit) return false;
    // Each longer run has a new chord, so all its centres are measured again. With a thickest
    // radius of 10, a centre 6 off the chord ends the run although no step turned too far.
    if (DistanceToSegment(Centre(rings[r]), start, end) > 0.5 * thickest) return false;
  }
  *radius = thickest;
  return true;
}

void AddTubeCapsules(const sylvek::SkeletonRing* rings, size_t count, std::vector<Capsule>& out) {
  // Each run takes rings for as long as OneRun accepts them. With five rings and a sharp bend at
  // ring 2, the capsules are 0 to 2 and 2 to 4.
  size_t first = 0;
  while (first < count) {
    size_t last = first;
    double radius = rings[first].radius;
    // The run is tried with one more ring and `last` moves only when that holds; `radius` then
    // takes the thickest ring of the accepted run, not of the refused one.
    for (double r = 0; last + 1 < count && OneRun(rings, first, last + 1, &r); ++last) radius = r;
    out.push_back({Centre(rings[first]), Centre(rings[last]), radius});
    // The next run starts at this one's last ring, so that the capsules join.
    first = last == first ? last + 1 : last;
    // A run that reached the last ring leaves `first` on it, and another round would add a capsule
    // of no length there. A tube of one ring gets its single such capsule and leaves by the loop's
    // condition.
    if (first + 1 == count && last + 1 == count) break;
  }
}

}  // namespace

double DefaultColliderRadius(const sylvek::Skeleton& skeleton) {
  if (skeleton.tubes.empty() || skeleton.tubes[0].ringCount == 0) return 0;
  return COLLIDER_TRUNK_SHARE * skeleton.rings[skeleton.tubes[0].firstRing].radius;
}

std::vector<Capsule> TubeCapsules(const sylvek::Skeleton& skeleton, double minRadius) {
  std::vector<Capsule> capsules;
  for (const sylvek::Tube& tube : skeleton.tubes) {
    if (tube.kind != sylvek::TubeKind::Branch || tube.ringCount == 0) continue;
    const sylvek::SkeletonRing* rings = &skeleton.rings[tube.firstRing];
    // Counting stops at the first ring that is not thicker, so a tube that swells again further
    // out gets no capsules there.
    size_t thick = 0;
    while (thick < static_cast<size_t>(tube.ringCount) && rings[thick].radius > minRadius) ++thick;
    if (thick > 0) AddTubeCapsules(rings, thick, capsules);
  }
  return capsules;
}

std::vector<Capsule> CapsulesInFile(const std::vector<Capsule>& capsules, const host::Matrix& mesh,
                                    double scale) {
  // The mirroring comes after the matrix, which works in host space. The radius takes `scale`
  // alone, so `mesh` must keep lengths for the capsules to fit the moved mesh.
  auto moved = [&](const V& p) {
    const host::Vector v = MirrorZ(Transform(mesh, {p[0], p[1], p[2]}));
    return V{v.x * scale, v.y * scale, v.z * scale};
  };
  std::vector<Capsule> file;
  for (const Capsule& c : capsules)
    file.push_back({moved(c.start), moved(c.end), c.radius * scale});
  return file;
}

nlohmann::ordered_json CollidersJson(const std::vector<Capsule>& capsules) {
  // Made as an array from the start, so that no capsules give [] and not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Capsule& c : capsules) {
    // The JSON library reads a list of pairs that each begin with a string as an object; the
    // ordered type keeps the keys in this order.
    list.push_back({{"start", c.start}, {"end", c.end}, {"radius", c.radius}});
  }
  return list;
}

CollisionHull CollisionHullOf(const std::vector<Capsule>& capsules) {
  constexpr uint32_t SIDES = 6;
  // The hexagon's corners lie this far out, so that its sides touch the capsule's circle.
  const double outward = 1 / std::cos(std::numbers::pi / SIDES);
  CollisionHull hull;
  // Each capsule has 12 corners (36 floats) and 20 triangles (60 indices): 12 on the sides and 4
  // on each cap. The buffers start uninitialised, so the loops below must fill exactly these
  // sizes.
  hull.positions.resize(capsules.size() * 2 * SIDES * 3);
  hull.triangles.resize(capsules.size() * (2 * SIDES + 2 * (SIDES - 2)) * 3);
  size_t p = 0, t = 0;
  for (size_t k = 0; k < capsules.size(); ++k) {
    const Capsule& c = capsules[k];
    const V axis = Unit(Sub(c.end, c.start));
    // The helper must not be near parallel to the axis, or the cross product would vanish. Past
    // 0.9 in x, the axis has at most about 0.44 in z, so z serves there.
    const V helper = std::fabs(axis[0]) < 0.9 ? V{1, 0, 0} : V{0, 0, 1};
    const V u = Unit(Cross(helper, axis));
    const V w = Cross(axis, u);
    // Subtracting the negative length moves the far end outwards, as the first moves the near one.
    const V ends[2] = {Sub(c.start, Scaled(axis, c.radius)), Sub(c.end, Scaled(axis, -c.radius))};
    for (const V& e : ends) {
      for (uint32_t i = 0; i < SIDES; ++i) {
        const double a = 2 * std::numbers::pi * i / SIDES;
        const double cu = std::cos(a) * c.radius * outward, cw = std::sin(a) * c.radius * outward;
        for (int d = 0; d < 3; ++d)
          hull.positions[p++] = static_cast<float>(e[d] + cu * u[d] + cw * w[d]);
      }
    }
    // Corners 0 to 5 of a capsule are its start hexagon and 6 to 11 its end hexagon, so the third
    // capsule's begin at 24.
    const uint32_t base = static_cast<uint32_t>(k * 2 * SIDES);
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t d) {
      hull.triangles[t++] = base + a;
      hull.triangles[t++] = base + b;
      hull.triangles[t++] = base + d;
    };
    // u, w, axis is right-handed: the corners turn counter-clockwise seen from the far end.
    for (uint32_t i = 0; i < SIDES; ++i) {
      const uint32_t j = (i + 1) % SIDES;
      triangle(i, j, SIDES + j);
      triangle(i, SIDES + j, SIDES + i);
    }
    // Each cap is a fan of four triangles from its first corner.
    for (uint32_t i = 1; i + 1 < SIDES; ++i) {
      triangle(0, i + 1, i);                      // the start cap faces back along the axis
      triangle(SIDES, SIDES + i, SIDES + i + 1);  // the end cap faces along it
    }
  }
  return hull;
}

}  // namespace app
