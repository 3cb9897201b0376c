// The ray-tracing scene of a preview: a tree output handed to Embree, with what shading needs
// to look up behind each hit.
#pragma once

#include <embree3/rtcore.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/core/tree_output.h"
#include "app/export/normals.h"
#include "app/preview/material_maps.h"
#include "app/preview/math.h"
#include "host/tags.h"

namespace app::preview {

// Geometry ids of the top scene; leaf instance k has LEAF_GEOMETRY_BASE + k. The ground is a
// plane the renderer intersects itself: a huge Embree quad would leak rays along its diagonal.
constexpr unsigned BARK_GEOMETRY = 0;
constexpr unsigned LEAF_GEOMETRY_BASE = 1;

// Rows of the cofactor matrix of a matrix's axes: takes normals of its local space to the
// output's space, up to a length that shading normalises away.
struct NormalMatrix {
  float rows[9];
};

// The normal matrix of `m`, or false when its axes are singular (a zero scale, say).
bool NormalMatrixOf(const host::Matrix& m, NormalMatrix* out);
// `n` taken through the normal matrix, not normalised.
Vec3 Apply(const NormalMatrix& m, Vec3 n);

// Weights of corners a, b, c, d of polygon `q` at Embree's (u, v) of a hit on it. Embree
// splits a quad into the triangles (a, b, d) and (c, d, b), u along a→b and v along a→d; a host
// triangle (c == d) is the first of them.
void CornerWeights(const host::Polygon& q, float u, float v, float w[4]);

// Texture coordinates (u, v).
struct Uv {
  float u = 0, v = 0;
};

// The texture coordinates of polygon `index` at corner weights `w`: (0, 0) without a tag or an
// entry for it.
Uv UvAt(const host::UVWTag* uvw, int32_t index, const float w[4]);

// The bark mesh as Embree sees it (points in float, in the output's space).
struct Bark {
  std::vector<Vec3> points;  // in the output's space
  // The exporters' corner normals (CornerNormals, four per polygon, in the mesh's space) as its
  // phong tag asks; empty for flat shading: no phong tag, a corner outside the points or
  // singular axes.
  std::vector<Normal3f> cornerNormals;
  NormalMatrix toOutput{};  // the mesh's normal matrix, with cornerNormals
  const host::UVWTag* uvw = nullptr;
  const host::Polygon* polygons = nullptr;
  int32_t polygonCount = 0;
  SurfaceLook look;
};

// A leaf source as its hits are shaded and alpha tested (its geometry's user data).
struct LeafSource {
  const host::UVWTag* uvw = nullptr;
  const host::Polygon* polygons = nullptr;
  int32_t polygonCount = 0;
  const SurfaceLook* look = nullptr;  // its slot's, or one not given
};

// Copies of what shading reads of a polygon object, for a scene that outlives its tree output.
struct KeptPolygons {
  std::vector<host::Polygon> polygons;
  std::unique_ptr<host::UVWTag> uvw;  // null without one
};

// The leaves of one source baked into the output's space as one geometry: leaf k's polygon p
// is primitive k × source.polygonCount + p.
struct BakedLeaves {
  LeafSource source;  // its polygons and uvw point into `kept`
  KeptPolygons kept;
  std::vector<uint32_t> ordinals;  // leaf k's place among the output's instances
};

struct Scene;

// A placement of a stand: its tree's scene turned by a yaw about y, scaled evenly and moved,
// the top's instance of it. cosYaw and sinYaw take the tree's x axis to (cos, 0, sin).
struct Placed {
  const Scene* tree = nullptr;
  float cosYaw = 1, sinYaw = 0, scale = 1;
  Vec3 offset;
};
// A direction of the tree's space turned as `at` turns it, and back; neither scales.
Vec3 Turn(const Placed& at, Vec3 v);
Vec3 Unturn(const Placed& at, Vec3 v);

// One leaf instance: the matrix taking its source's normals to the output's space.
struct Leaf {
  NormalMatrix toOutput;
  uint32_t ordinal = 0;  // place among the output's instances, for its hue
  const LeafSource* source = nullptr;
};

// Owns the Embree device and scenes. Not copyable: the device's error callback points at it.
struct Scene {
  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  RTCDevice device = nullptr;
  RTCScene top = nullptr;
  std::vector<RTCScene> sources;  // one per distinct leaf source
  TextureMaps maps;               // every material's textures, decoded once
  Bark bark;
  std::array<SurfaceLook, 2> leafLooks;  // by leaf slot
  SurfaceLook noLook;                    // of sources in no slot
  // Boxed, as the leaf geometries point at them.
  std::vector<std::unique_ptr<LeafSource>> leafSources;
  std::vector<Leaf> leaves;  // by geometry id less LEAF_GEOMETRY_BASE
  Box bounds;                // mesh points and instance positions; a default box when none
  float groundY = 0;         // the ground plane: the bounds' lowest y
  bool ground = true;        // whether the ground plane is there (BuildScene puts it)
  float size = 1;            // the bounds' diagonal, the scale of every offset
  float skyReach = 0.3f;     // how far the sky light looks for what blocks it
  std::string deviceError;   // the last message of the device's error callback

  // A tree of a stand keeps copies of what shading reads and bakes its leaves.
  KeptPolygons keptBark;
  std::vector<std::unique_ptr<BakedLeaves>> baked;  // by geometry id less LEAF_GEOMETRY_BASE
  // A stand: its trees' scenes on this device, and the placements instancing them, by the
  // top's geometry id.
  std::vector<std::unique_ptr<Scene>> trees;
  std::vector<Placed> placed;
  std::vector<Material> materials;  // the trees', keeping the textures `maps` is keyed by
};

// Builds the scene of `tree` on a device of `threads` threads (0: all cores), with its
// materials. False with the reason when Embree cannot start or refuses the geometry, or a
// material's texture cannot be decoded.
bool BuildScene(const TreeOutput& tree, int threads, Scene* scene, std::string* error);

// What a far picture shows of a tree in place of its own (a stand's leaves are a pixel or two
// across): a simpler bark mesh, fewer leaves of simpler shapes. They must outlive the call only.
struct StandIns {
  const host::PolygonObject* bark = nullptr;  // with the bark's look; null: the tree's mesh
  std::array<const host::PolygonObject*, 2> shapes{};  // by slot, baked in place of the
                                                       // source's, with its look; null: its own
  const host::BaseObject* leaves = nullptr;  // parent of the instances to bake; null: the output
};

// Adds the scene of `tree` to the stand `stand` (whose device is started), its looks decoded
// into the stand's maps, keeping copies of what shading reads so that the tree output may be
// freed; its leaves are baked into the tree's space, as a placement can instance one level
// only, as `standIns` says. False with the reason as BuildScene's.
bool AddStandTree(const TreeOutput& tree, const StandIns& standIns, int threads, Scene* stand,
                  std::string* error);

// Starts the device of `scene` with `threads` threads (0: all cores) and its error callback;
// false with the reason when Embree cannot start.
bool StartDevice(int threads, Scene* scene, std::string* error);
// The reason the device refused the geometry so far, or empty.
std::string DeviceRefusal(const Scene& scene);

}  // namespace app::preview
