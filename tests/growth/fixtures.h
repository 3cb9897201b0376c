// Shared helpers of the growth tests: the Initial parameter values, owning the results of a
// build, and walking a mesh as strips of quadrangles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/container.h"
#include "host/memory.h"
#include "host/operations.h"
#include "host/polygon.h"
#include "host/tags.h"
#include "source/growth/driver.h"
#include "source/growth/records.h"
#include "source/plugin/parameters.h"

namespace sylvek::test {

// The values a new generator object starts with, loaded the way a build loads them (floats
// rounded, LEAF_ALIGN as percent, ROOT_GRAVITY negated, LEAF_SCALE_GRADIENT at its reading
// default): the parameter table's initial values through the plug-in's own loader. They differ
// from the records' module-load values on purpose.
inline void LoadInitialValues(BuildInput& s) {
  host::ParameterContainer container;
  WriteInitialValues(container);
  LoadParameters(container, s);
}

// Every source of variation off, so that geometry can be checked by hand.
inline void NoVariation(BuildInput& s) {
  s.variation = {};
  s.branch.bendX = s.branch.bendZ = s.branch.gravity = 0;
  s.root.bendX = s.root.bendZ = s.root.gravity = 0;
}

// What the caller does after loading: the clamp of LEAF_SEGMENTS.
inline void PrepareBuild(BuildInput& s) {
  const int32_t bound = s.branch.levels * s.branch.segmentsPerLevel - 1;
  if (s.branch.leafSegments > bound) s.branch.leafSegments = bound;
}

// Frees what a build left to its caller: the mesh and the instances inserted nowhere.
inline void ReleaseResults(BuiltTree& t) {
  host::FreeObject(t.mesh);
  t.mesh = nullptr;
  t.uvwTag = nullptr;
  for (std::vector<host::BaseObject*>& list : t.instances) {
    for (host::BaseObject* instance : list) host::FreeObject(instance);
    list.clear();
  }
}

// Releases the previous results, then builds with the generator's first two children as the
// leaf sources.
inline BuildOutcome Rebuild(BuildInput& s, BuiltTree& t, host::BaseObject* generator = nullptr,
                            const BuildLimits& limits = {}, GrowthState* work = nullptr) {
  ReleaseResults(t);
  PrepareBuild(s);
  s.limits = limits;
  s.leafSources = LeafSourcesOf(generator);
  return BuildGeometry(s, t, work);
}

// Names the cases of a table by their `name` field.
struct CaseName {
  template <typename T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    return info.param.name;
  }
};

// A generator object with `children` plain child objects, the would-be leaf sources.
inline std::unique_ptr<host::BaseObject> Generator(int children) {
  auto generator = std::make_unique<host::BaseObject>(host::OBJECT_NULL);
  for (int i = 0; i < children; ++i) {
    (new host::BaseObject(host::OBJECT_NULL))->InsertUnder(generator.get());
  }
  return generator;
}

// Settings loaded with the Initial values whose tree is freed, and whose injected allocation
// failures are cleared, when the test ends. The walks work in `work`, for tests to read.
class GrowthTest : public testing::Test {
 protected:
  void SetUp() override { LoadInitialValues(input); }
  void TearDown() override {
    host::ClearAllocationFailures();
    ReleaseResults(tree);
  }
  BuildOutcome Build(host::BaseObject* generator = nullptr, const BuildLimits& limits = {}) {
    return Rebuild(input, tree, generator, limits, &work);
  }
  host::PolygonObject& Mesh() const { return *tree.mesh; }
  const host::Vector* Points() const { return tree.mesh->Points(); }
  int32_t PointCount() const { return tree.mesh->PointCount(); }
  int32_t PolygonCount() const { return tree.mesh->PolygonCount(); }

  BuildInput input;
  BuiltTree tree;
  GrowthState work;
};

// One segment's quadrangles: `sides` polygons from `firstPolygon` between the ring at point
// `start` and the ring after it.
struct Strip {
  int32_t firstPolygon;
  int32_t start;
  int32_t sides;
};

// Cuts the polygons into strips, checking the corner rule of every quadrangle
// (a, b, c, d) = (s + i, s + n + i, s + n + j, s + j) and that every corner lies in the mesh.
inline std::vector<Strip> Strips(const host::PolygonObject& mesh) {
  std::vector<Strip> strips;
  const host::Polygon* q = mesh.Polygons();
  const int32_t P = mesh.PointCount();
  for (int32_t p = 0; p < mesh.PolygonCount();) {
    const int32_t s = q[p].a;
    const int32_t n = q[p].b - q[p].a;
    if (n <= 0 || s < 0 || int64_t{s} + 2 * int64_t{n} > P || p + n > mesh.PolygonCount()) {
      ADD_FAILURE() << "polygon " << p << " starts no strip inside the mesh";
      return strips;
    }
    for (int32_t i = 0; i < n; ++i) {
      const int32_t j = i + 1 == n ? 0 : i + 1;
      const host::Polygon expected{s + i, s + n + i, s + n + j, s + j};
      if (!(q[p + i] == expected)) {
        ADD_FAILURE() << "polygon " << p + i << " breaks the corner rule";
        return strips;
      }
    }
    strips.push_back({p, s, n});
    p += n;
  }
  return strips;
}

// Strips that do not continue the strip before them: the tubes of the walk.
inline int32_t TubeCount(const std::vector<Strip>& strips) {
  int32_t tubes = 0;
  for (size_t g = 0; g < strips.size(); ++g) {
    const bool continues = g > 0 && strips[g].sides == strips[g - 1].sides &&
                           strips[g].start == strips[g - 1].start + strips[g - 1].sides;
    if (!continues) ++tubes;
  }
  return tubes;
}

// Checks the UVW of every quadrangle against the texture rule: u from the ring position and
// side count, v from the segment's place in its level (S of the system the polygon belongs to:
// branch polygons first, root polygons from `rootPolygonsFrom`).
inline void ExpectUVWRule(const host::PolygonObject& mesh, const host::UVWTag& tag, int32_t branchS,
                          int32_t rootS, int32_t rootPolygonsFrom) {
  ASSERT_EQ(tag.Count(), mesh.PolygonCount());
  for (const Strip& strip : Strips(mesh)) {
    const int32_t n = strip.sides;
    const int32_t S = strip.firstPolygon >= rootPolygonsFrom ? rootS : branchS;
    const double du = std::clamp(2.0 / n, 0.0, 1.0);
    const host::UVWStruct& first = tag.Entry(strip.firstPolygon);
    const double m = std::round((1.0 - first.a.y) * S);
    ASSERT_TRUE(m >= 0 && m < S) << "polygon " << strip.firstPolygon;
    const double vs = std::clamp(1.0 - m / S, 0.0, 1.0);
    const double ve = std::clamp(1.0 - (m + 1.0) / S, 0.0, 1.0);
    for (int32_t i = 0; i < n; ++i) {
      const double ui = i < n / 2 ? 1.0 - i * du : i * du;
      const double uj = i < n / 2 ? 1.0 - (i + 1) * du : (i + 1) * du;
      const host::UVWStruct expected{{ui, vs, 0}, {ui, ve, 0}, {uj, ve, 0}, {uj, vs, 0}};
      ASSERT_EQ(tag.Entry(strip.firstPolygon + i), expected)
          << "polygon " << strip.firstPolygon + i << " (ring position " << i << " of " << n << ")";
    }
  }
}

// Everything the host sees of a build (mesh, UVWs, instances, bounds, counts) and the walk's
// counters, as bytes: two builds that must agree compare these.
inline std::vector<unsigned char> HostBytes(const BuiltTree& tree, const GrowthState& work) {
  std::vector<unsigned char> bytes;
  auto add = [&](const void* p, size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    bytes.insert(bytes.end(), c, c + n);
  };
  const host::PolygonObject& mesh = *tree.mesh;
  add(mesh.Points(), sizeof(host::Vector) * static_cast<size_t>(mesh.PointCount()));
  add(mesh.Polygons(), sizeof(host::Polygon) * static_cast<size_t>(mesh.PolygonCount()));
  const auto* uvw = static_cast<const host::UVWTag*>(mesh.FindTag(host::TAG_UVW));
  for (int32_t i = 0; i < uvw->Count(); ++i) add(&uvw->Entry(i), sizeof(host::UVWStruct));
  for (const std::vector<host::BaseObject*>& list : tree.instances) {
    const size_t count = list.size();
    add(&count, sizeof count);
    for (const host::BaseObject* instance : list) {
      add(&instance->Axes(), sizeof(host::Matrix));
      add(&instance->Position(), sizeof(host::Vector));
      add(&instance->Scale(), sizeof(host::Vector));
      add(instance->Name().data(), instance->Name().size());
    }
  }
  add(&tree.bounds.min, sizeof(host::Vector));
  add(&tree.bounds.max, sizeof(host::Vector));
  for (const int64_t count : {tree.pointCount, tree.polygonCount, tree.rootPointCount,
                              tree.rootPolygonCount, work.segmentCalls, work.leafCounter}) {
    add(&count, sizeof count);
  }
  add(&work.leafChoice, sizeof work.leafChoice);
  return bytes;
}

// The box of the points by strict comparisons, or the empty box without points.
inline void ExpectBoundsOfPoints(const BuiltTree& t) {
  const host::PolygonObject& mesh = *t.mesh;
  host::Vector lo = EMPTY_BOUNDS.min, hi = EMPTY_BOUNDS.max;
  if (mesh.PointCount() > 0) lo = hi = mesh.Points()[0];
  for (int32_t i = 1; i < mesh.PointCount(); ++i) {
    const host::Vector& p = mesh.Points()[i];
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  EXPECT_EQ(t.bounds.min, lo);
  EXPECT_EQ(t.bounds.max, hi);
}

// The mean of `n` points from `first`.
inline host::Vector Centre(const host::Vector* points, int32_t first, int32_t n) {
  host::Vector c;
  for (int32_t i = 0; i < n; ++i) {
    c.x += points[first + i].x;
    c.y += points[first + i].y;
    c.z += points[first + i].z;
  }
  return {c.x / n, c.y / n, c.z / n};
}

inline double Distance(const host::Vector& a, const host::Vector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

}  // namespace sylvek::test
