// Small hand-made tree outputs for the exporter tests: a tube trunk wound like the generator's
// (fronts outward), two leaf sources and a few instances, one mirrored and one of zero scale.
#pragma once

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/leaf_sources.h"
#include "app/core/tree_output.h"
#include "host/ids.h"
#include "host/operations.h"

namespace app::testing {

// A tube around the vertical line through `center`: `sides` points per ring at angle
// 2 pi i / sides from +x toward +z, `levels` quadrangles high. Quadrangle (ring k point i, ring k+1
// point i, ring k+1 point i+1, ring k point i+1), as the generator winds its branches. u runs 0..2
// around, v 1..0 up.
inline host::PolygonObject* Tube(int sides, int levels, double radius, double height, bool phong,
                                 host::Vector center = {}) {
  host::PolygonObject* tube = host::AllocatePolygonObject(sides * (levels + 1), sides * levels);
  for (int k = 0; k <= levels; ++k) {
    for (int i = 0; i < sides; ++i) {
      const double a = 2 * std::numbers::pi * i / sides;
      tube->Points()[k * sides + i] = {center.x + radius * std::cos(a), height * k / levels,
                                       center.z + radius * std::sin(a)};
    }
  }
  const host::UVWHandle uvw =
      host::UVWWriteHandle(host::AttachVariableTag(tube, host::TAG_UVW, sides * levels));
  for (int k = 0; k < levels; ++k) {
    for (int i = 0; i < sides; ++i) {
      const int j = (i + 1) % sides;
      tube->Polygons()[k * sides + i] = {k * sides + i, (k + 1) * sides + i, (k + 1) * sides + j,
                                         k * sides + j};
      const double u0 = 2.0 * i / sides, u1 = 2.0 * (i + 1) / sides;
      const double v0 = 1.0 - double(k) / levels, v1 = 1.0 - double(k + 1) / levels;
      host::SetUVW(uvw, k * sides + i, {{u0, v0, 0}, {u0, v1, 0}, {u1, v1, 0}, {u1, v0, 0}});
    }
  }
  if (phong) host::SetPhong(tube, true, true, 1.5);
  tube->SetName("Sylvek");
  return tube;
}

// A leaf of one quadrangle and one triangle in the xy plane, front facing -z, with UVs.
inline host::PolygonObject* SmallLeaf() {
  host::PolygonObject* leaf = host::AllocatePolygonObject(5, 2);
  const host::Vector points[5] = {{0, 0, 0}, {-1, 1, 0}, {0, 2, 0}, {1, 1, 0}, {0, 3, 0.5}};
  for (int i = 0; i < 5; ++i) leaf->Points()[i] = points[i];
  leaf->Polygons()[0] = {0, 1, 2, 3};
  leaf->Polygons()[1] = {3, 2, 4, 4};
  const host::UVWHandle uvw = host::UVWWriteHandle(host::AttachVariableTag(leaf, host::TAG_UVW, 2));
  host::SetUVW(uvw, 0, {{0.5, 1, 0}, {0, 0.5, 0}, {0.5, 0.25, 0}, {1, 0.5, 0}});
  host::SetUVW(uvw, 1, {{1, 0.5, 0}, {0.5, 0.25, 0}, {0.5, 0, 0}, {0.5, 0, 0}});
  leaf->SetName("SmallLeaf");
  return leaf;
}

// A rotation by `angle` about the unit `axis`, as host axes.
inline host::Matrix Rotation(host::Vector axis, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  return {{},
          {t * x * x + c, t * x * y + s * z, t * x * z - s * y},
          {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
          {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
}

struct InstancePlacement {
  int slot;
  host::Vector axis;
  double angle;
  host::Vector position;
  host::Vector scale;
};

// The skeleton of Tube(sides, levels, …): one trunk tube of levels + 1 rings, every leaf of
// TEST_INSTANCES grown on it, the k-th of a slot on segment k.
inline sylvek::Skeleton TubeSkeleton(int sides, int levels, double height) {
  sylvek::Skeleton skeleton;
  skeleton.tubes.push_back({.sides = sides, .segmentCount = levels, .ringCount = levels + 1});
  for (int k = 0; k <= levels; ++k) {
    skeleton.rings.push_back({{0, static_cast<float>(height * k / levels), 0}, 1, k});
  }
  return skeleton;
}

// The instances of TestTree: slot 0 thrice, slot 1 twice (one mirrored), one of zero scale.
inline constexpr InstancePlacement TEST_INSTANCES[] = {
    {0, {0, 1, 0}, 0.3, {10, 40, 5}, {1, 1, 1}},
    {0, {1, 0, 0}, 1.2, {-8, 60, 2}, {0.5, 0.5, 0.5}},
    {0, {0, 0.6, 0.8}, 2.5, {3, 80, -9}, {1.5, 1.5, 1.5}},
    {1, {0.6, 0, 0.8}, -0.7, {-4, 90, 7}, {1, 1, 1}},
    {1, {0, 1, 0}, 0.9, {6, 70, -3}, {-1, 1, 1}},
    {1, {0, 1, 0}, 0.0, {0, 50, 0}, {0, 0, 0}},
};
inline constexpr int PLACEABLE_INSTANCES = 5;

// A tree output owning its objects. `mesh` may be null (no mesh) and leaves left out.
struct TestTree {
  host::BaseObject* output = nullptr;
  host::PolygonObject* sources[2] = {nullptr, nullptr};
  TreeOutput tree;

  TestTree(host::PolygonObject* mesh, bool leaves) {
    output = host::AllocateObject(host::OBJECT_NULL);
    output->SetName("Sylvek Tree");
    if (mesh) mesh->InsertUnder(output);
    if (leaves) {
      sources[0] = SmallLeaf();
      sources[1] = BuiltinLeaf();
      for (const InstancePlacement& placement : TEST_INSTANCES) {
        host::BaseObject* instance = host::AllocateInstanceObject();
        instance->SetReferenceObject(sources[placement.slot]);
        instance->SetName(placement.slot == 0 ? "Instance1" : "Instance2");
        instance->SetMatrix(Rotation(placement.axis, placement.angle));
        instance->SetPosition(placement.position);
        instance->SetScale(placement.scale);
        instance->InsertUnder(output);
      }
    }
    tree.output = output;
    tree.leafSources = {sources[0], sources[1]};
    // Where a skeleton of the tree asks for its leaves: the k-th of a slot on segment k.
    for (const InstancePlacement& placement : TEST_INSTANCES) {
      if (!leaves) break;
      std::vector<sylvek::LeafOnTube>& slot = tree.skeleton.leaves[placement.slot];
      slot.push_back({0, static_cast<int32_t>(slot.size())});
    }
    tree.presetJson = "{\n  \"parameters\": {\"NAME\": \"é \\\"x\\\"\"},\n  \"leaves\": []\n}\n";
  }
  ~TestTree() {
    host::FreeObject(output);
    host::FreeObject(sources[0]);
    host::FreeObject(sources[1]);
  }
  TestTree(const TestTree&) = delete;
  TestTree& operator=(const TestTree&) = delete;
};

// A fresh folder for one test's files, removed with everything in it at the end.
class TestFolder {
 public:
  explicit TestFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("sylvek-" + name + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace app::testing
