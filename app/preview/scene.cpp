// The ray-tracing scene of a preview: bark quads and one instanced scene per leaf source.
#include "app/preview/scene.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "host/ids.h"
#include "host/thread_pool.h"

namespace app::preview {
namespace {

// Host points are double; Embree's are float: rounded here, once, after the transform.
Vec3 Transform(const host::Matrix& m, const host::Vector& p) {
  // The axes v1, v2 and v3 act as the columns of the matrix. With offset.x 10, v1.x 2 and v2.x =
  // v3.x = 0, a point at x = 3 lands at x = 16.
  return {static_cast<float>(m.offset.x + p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x),
          static_cast<float>(m.offset.y + p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y),
          static_cast<float>(m.offset.z + p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z)};
}

// `user` is the scene given to StartDevice, so a stand's errors land in the stand even while one
// of its trees is being built. A later message replaces an earlier one, and a null message still
// leaves text behind because DeviceRefusal takes a non-empty deviceError as a refusal.
void OnDeviceError(void* user, RTCError, const char* message) {
  static_cast<Scene*>(user)->deviceError = message ? message : "unknown error";
}

// A quad geometry of the polygon object's points (through `matrix`) and polygons. Polygons
// with a corner outside the points become degenerate, so that primitive ids stay polygon
// indices. Null when the object has nothing to show; the caller commits it.
RTCGeometry QuadGeometry(RTCDevice device, const host::PolygonObject& object,
                         const host::Matrix& matrix, std::vector<Vec3>* points) {
  const int32_t pointCount = object.PointCount();
  const int32_t polygonCount = object.PolygonCount();
  // Past this check point 0 exists, which the degenerate polygons below rely on.
  if (pointCount <= 0 || polygonCount <= 0) return nullptr;
  RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_QUAD);
  if (!geometry) return nullptr;
  // Both buffers belong to the geometry: they are written in place here and go away with it, so
  // releasing the geometry is the whole clean-up when either is refused.
  auto* vertices = static_cast<Vec3*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, sizeof(Vec3), pointCount));
  auto* indices = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
      geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4, 4 * sizeof(uint32_t), polygonCount));
  if (!vertices || !indices) {
    rtcReleaseGeometry(geometry);
    return nullptr;
  }
  // Only the bark asks for the points back, for its bounds and shading; leaf sources pass null.
  if (points) points->resize(static_cast<size_t>(pointCount));
  for (int32_t i = 0; i < pointCount; ++i) {
    vertices[i] = Transform(matrix, object.Points()[i]);
    if (points) (*points)[static_cast<size_t>(i)] = vertices[i];
  }
  auto inside = [pointCount](int32_t index) { return index >= 0 && index < pointCount; };
  for (int32_t i = 0; i < polygonCount; ++i) {
    const host::Polygon& q = object.Polygons()[i];
    // One stray corner sends all four indices to 0, a quad without area that no ray hits. Skipping
    // the polygon instead would shift the ids of those after it, and hits would look up the wrong
    // polygon and texture entry.
    const bool valid = inside(q.a) && inside(q.b) && inside(q.c) && inside(q.d);
    // A host triangle (c == d) is Embree's quad (v0, v1, v2, v2) as it is.
    indices[4 * i + 0] = valid ? static_cast<uint32_t>(q.a) : 0;
    indices[4 * i + 1] = valid ? static_cast<uint32_t>(q.b) : 0;
    indices[4 * i + 2] = valid ? static_cast<uint32_t>(q.c) : 0;
    indices[4 * i + 3] = valid ? static_cast<uint32_t>(q.d) : 0;
  }
  return geometry;
}

// One stray corner anywhere makes AddBark leave the whole bark flat shaded, whereas QuadGeometry
// only collapses the polygon concerned.
bool CornersInRange(const host::PolygonObject& mesh) {
  const int32_t count = mesh.PointCount();
  auto inside = [count](int32_t index) { return index >= 0 && index < count; };
  for (int32_t i = 0; i < mesh.PolygonCount(); ++i) {
    const host::Polygon& q = mesh.Polygons()[i];
    if (!inside(q.a) || !inside(q.b) || !inside(q.c) || !inside(q.d)) return false;
  }
  return true;
}

// Leaves `bark` pointing into `mesh` for its polygons and texture coordinates, so the mesh must
// outlive the scene unless KeepBark follows. `threads` only matters for computing the corner
// normals.
void AddBark(const host::PolygonObject& mesh, int threads, Scene* scene) {
  std::vector<Vec3> points;
  RTCGeometry geometry = QuadGeometry(scene->device, mesh, mesh.LocalMatrix(), &points);
  if (!geometry) return;
  rtcCommitGeometry(geometry);
  // Attaching takes a reference of its own, so the release that follows leaves the geometry alive
  // for as long as the top scene holds it.
  rtcAttachGeometryByID(scene->top, geometry, BARK_GEOMETRY);
  rtcReleaseGeometry(geometry);
  for (const Vec3& p : points) scene->bounds.Add(p);
  Bark& bark = scene->bark;
  // The points are moved away here, so the bounds have to be gathered before.
  bark.points = std::move(points);
  bark.polygons = mesh.Polygons();
  bark.polygonCount = mesh.PolygonCount();
  if (const host::BaseTag* tag = mesh.FindTag(host::TAG_UVW)) {
    bark.uvw = static_cast<const host::UVWTag*>(tag);
  }
  // The picture shades the bark as the exported files do.
  const std::optional<double> angle = SmoothingAngle(mesh);
  // The tests run from left to right and toOutput is filled by the last one, so it is only
  // meaningful when the corner normals are there too. If any test fails, cornerNormals stays empty
  // and the bark is shaded flat.
  if (angle && CornersInRange(mesh) && NormalMatrixOf(mesh.LocalMatrix(), &bark.toOutput)) {
    bark.cornerNormals =
        CornerNormals(mesh, angle, host::ThreadCount(static_cast<unsigned>(threads)));
  }
}

// Embree's filter of hits on a masked leaf: a hit where the texture's alpha is under the cutoff
// is no hit, for the camera's rays and the shadows' alike.
void CutAwayFilter(const RTCFilterFunctionNArguments* args) {
  // The pointer is set by SourceScene and BakeSource, and only for a look with a mask. It is read
  // during tracing, long after they return, so the LeafSource must keep its address; both hold it
  // in boxed storage owned by the scene.
  const auto* source = static_cast<const LeafSource*>(args->geometryUserPtr);
  for (unsigned i = 0; i < args->N; ++i) {
    // Embree may hand over several hits at once; entries already marked 0 carry no hit to test.
    if (args->valid[i] == 0) continue;
    // Baked leaves repeat the source's polygons, one run per leaf.
    const unsigned primitive =
        RTCHitN_primID(args->hit, args->N, i) % static_cast<unsigned>(source->polygonCount);
    float w[4];
    CornerWeights(source->polygons[primitive], RTCHitN_u(args->hit, args->N, i),
                  RTCHitN_v(args->hit, args->N, i), w);
    const Uv uv = UvAt(source->uvw, static_cast<int32_t>(primitive), w);
    // Clearing the entry rejects the hit and the ray goes on to whatever lies behind the hole.
    if (source->look->CutAway(uv.u, uv.v)) args->valid[i] = 0;
  }
}

// The look of a leaf source: its slot's, the first slot holding it.
const SurfaceLook* LookOfSource(const TreeOutput& tree, const host::PolygonObject* source,
                                const Scene& scene) {
  for (size_t slot = 0; slot < tree.leafSources.size(); ++slot) {
    if (tree.leafSources[slot] == source) return &scene.leafLooks[slot];
  }
  return &scene.noLook;
}

// Owns neither pointer: the scene is released by ~Scene through `sources`, and the LeafSource
// lives in `leafSources`. A null scene records a source that was tried and shows nothing.
struct BuiltSource {
  RTCScene scene = nullptr;
  const LeafSource* source = nullptr;
};

// The instanced scene of a leaf source, built once per source; null when it shows nothing.
BuiltSource SourceScene(const TreeOutput& tree, const host::PolygonObject& source, Scene* scene,
                        std::map<const host::PolygonObject*, BuiltSource>* built) {
  // Sources are told apart by address. Failed ones are stored as well, so a source without
  // polygons is tried once, however many instances refer to it.
  auto found = built->find(&source);
  if (found != built->end()) return found->second;
  BuiltSource result;
  // The vertices are not placed here: each instance's transform does that later, which lets all
  // the instances of a source share one hierarchy.
  if (RTCGeometry geometry = QuadGeometry(scene->device, source, host::Matrix{}, nullptr)) {
    auto data = std::make_unique<LeafSource>();
    data->polygons = source.Polygons();
    data->polygonCount = source.PolygonCount();
    if (const host::BaseTag* tag = source.FindTag(host::TAG_UVW)) {
      data->uvw = static_cast<const host::UVWTag*>(tag);
    }
    data->look = LookOfSource(tree, &source, *scene);
    // The look's mask is read now, so AddLooks must have filled the looks before any leaf is
    // added. Sources without a mask skip the filter and its cost per hit.
    if (data->look->mask) {
      rtcSetGeometryUserData(geometry, data.get());
      rtcSetGeometryIntersectFilterFunction(geometry, CutAwayFilter);
      rtcSetGeometryOccludedFilterFunction(geometry, CutAwayFilter);
    }
    rtcCommitGeometry(geometry);
    // The inner scene is committed before an instance refers to it, as Embree needs its hierarchy
    // and bounds when the top scene is committed.
    result.scene = rtcNewScene(scene->device);
    rtcAttachGeometry(result.scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(result.scene);
    scene->sources.push_back(result.scene);
    // The address is taken before the box moves into the scene; moving the box does not move the
    // LeafSource itself.
    result.source = data.get();
    scene->leafSources.push_back(std::move(data));
  }
  (*built)[&source] = result;
  return result;
}

// Calls `visit(matrix, ordinal, source)` for each leaf instance under `parent` whose source is a
// polygon object, its ordinal its place among all the instances; every instance's position
// goes into the scene's bounds.
template <typename Visit>
void ForEachLeaf(const host::BaseObject& parent, Scene* scene, Visit visit) {
  uint32_t ordinal = 0;
  for (const host::BaseObject* o = parent.FirstChild(); o; o = o->Next()) {
    if (o->Type() != host::OBJECT_INSTANCE) continue;
    // The number is used up even when the instance is then left out, so dropping one does not
    // renumber the rest. If the second of three instances has no source, `visit` sees ordinals 0
    // and 2.
    const uint32_t index = ordinal++;
    const host::Matrix m = o->LocalMatrix();
    const Vec3 position = Transform(m, {});
    // A single NaN or infinite coordinate would spoil the box, and with it the camera's framing
    // and every length SettleBounds derives.
    if (std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z)) {
      scene->bounds.Add(position);
    }
    const host::BaseObject* source = o->ReferenceObject();
    // The type test must come before the cast below. The position has already been counted, so an
    // instance without a usable source still widens the bounds.
    if (!source || source->Type() != host::OBJECT_POLYGON) continue;
    visit(m, index, *static_cast<const host::PolygonObject*>(source));
  }
}

void AddLeaves(const TreeOutput& tree, Scene* scene) {
  std::map<const host::PolygonObject*, BuiltSource> built;
  ForEachLeaf(*tree.output, scene,
              [&](const host::Matrix& m, uint32_t index, const host::PolygonObject& source) {
                Leaf leaf;
                leaf.ordinal = index;
                // Singular instances are dropped before SourceScene is called, so a source used
                // only by such instances is never built.
                if (!NormalMatrixOf(m, &leaf.toOutput)) return;
                const BuiltSource instanced = SourceScene(tree, source, scene, &built);
                if (!instanced.scene) return;
                const Vec3 position = Transform(m, {});
                leaf.source = instanced.source;
                RTCGeometry instance = rtcNewGeometry(scene->device, RTC_GEOMETRY_TYPE_INSTANCE);
                rtcSetGeometryInstancedScene(instance, instanced.scene);
                rtcSetGeometryTimeStepCount(instance, 1);
                // Embree reads this layout column by column: the three axes first, then the
                // position, with no fourth row.
                const float columns[12] = {static_cast<float>(m.v1.x),
                                           static_cast<float>(m.v1.y),
                                           static_cast<float>(m.v1.z),
                                           static_cast<float>(m.v2.x),
                                           static_cast<float>(m.v2.y),
                                           static_cast<float>(m.v2.z),
                                           static_cast<float>(m.v3.x),
                                           static_cast<float>(m.v3.y),
                                           static_cast<float>(m.v3.z),
                                           position.x,
                                           position.y,
                                           position.z};
                rtcSetGeometryTransform(instance, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, columns);
                rtcCommitGeometry(instance);
                // The id comes from the count before the push below, so leaves[id -
                // LEAF_GEOMETRY_BASE] is this leaf. Skipped instances take no id, and id 0 stays
                // the bark's even when there is none.
                const auto id = LEAF_GEOMETRY_BASE + static_cast<unsigned>(scene->leaves.size());
                rtcAttachGeometryByID(scene->top, instance, id);
                rtcReleaseGeometry(instance);
                scene->leaves.push_back(leaf);
              });
}

// An empty output still gets a tree-sized box, and a flat one some depth, so the camera can
// frame it.
void SettleBounds(Scene* scene) {
  Box& box = scene->bounds;
  if (box.Empty()) box = Box{{-50, 0, -50}, {50, 100, 50}};
  const Vec3 e = box.Extent();
  // No side may be thinner than 5% of the longest one, nor than 0.001. Extents of 100, 200 and 0
  // give a floor of 10, so the flat side grows to 10 about its centre and the others stay as they
  // are.
  const float floor = std::fmax(1e-3f, 0.05f * std::fmax(e.x, std::fmax(e.y, e.z)));
  const Vec3 c = box.Centre();
  const Vec3 half{std::fmax(e.x, floor) * 0.5f, std::fmax(e.y, floor) * 0.5f,
                  std::fmax(e.z, floor) * 0.5f};
  box = Box{c - half, c + half};
  // These three are derived from the settled box, so they must come last. The default box gives a
  // size of about 173.2, a skyReach of about 52 and a ground at 0; an output flat in y gets its
  // ground slightly below its points.
  scene->size = Length(box.Extent());
  scene->skyReach = scene->size * 0.3f;
  scene->groundY = box.min.y;
}

// The looks of the bark and of both leaf slots, their textures decoded into `maps`.
bool AddLooks(const TreeOutput& tree, TextureMaps* maps, Scene* scene, std::string* error) {
  // Stops at the first material that fails, with the reason from LookOf. The maps are passed in
  // separately so that the trees of a stand can share the stand's.
  if (!LookOf(tree.bark, "the bark material", maps, &scene->bark.look, error)) return false;
  for (size_t slot = 0; slot < tree.leafMaterials.size(); ++slot) {
    const std::string what = "the leaf material of slot " + std::to_string(slot);
    if (!LookOf(tree.leafMaterials[slot], what, maps, &scene->leafLooks[slot], error)) {
      return false;
    }
  }
  return true;
}

// Copies of `object`'s polygons and texture coordinates into `kept`; false when the memory
// cannot be had.
bool Keep(const host::PolygonObject& object, KeptPolygons* kept, std::string* error) {
  kept->polygons.assign(object.Polygons(), object.Polygons() + object.PolygonCount());
  if (const host::BaseTag* tag = object.FindTag(host::TAG_UVW)) {
    const auto& uvw = *static_cast<const host::UVWTag*>(tag);
    kept->uvw = std::make_unique<host::UVWTag>(uvw.Count());
    // A count other than the one asked for is taken as a failed allocation, and must be caught
    // before the entries are written.
    if (kept->uvw->Count() != uvw.Count()) {
      *error = "not enough memory for the texture coordinates of a stand's tree";
      return false;
    }
    const host::UVWHandle handle = kept->uvw->WriteHandle();
    for (int32_t i = 0; i < uvw.Count(); ++i) host::SetUVW(handle, i, uvw.Entry(i));
  }
  return true;
}

// The bark's polygons and texture coordinates kept, so that shading no longer reads the mesh.
bool KeepBark(const host::PolygonObject& mesh, Scene* scene, std::string* error) {
  // Runs after AddBark, whose pointers into the mesh it redirects to the copies. The points and
  // corner normals are the bark's own already, and a bark without texture coordinates stays
  // without.
  if (!Keep(mesh, &scene->keptBark, error)) return false;
  Bark& bark = scene->bark;
  bark.polygons = scene->keptBark.polygons.data();
  bark.uvw = bark.uvw ? scene->keptBark.uvw.get() : nullptr;
  return true;
}

// One leaf instance to bake: where it stands and its place among the output's instances.
struct LeafToBake {
  host::Matrix matrix;
  uint32_t ordinal = 0;
};

// The leaves of `source` as one quad geometry of `shape`'s polygons in the output's space,
// attached as `id`.
bool BakeSource(const TreeOutput& tree, const host::PolygonObject& source,
                const host::PolygonObject& shape, const std::vector<LeafToBake>& leaves,
                unsigned id, Scene* scene, std::string* error) {
  const auto polygons = static_cast<size_t>(shape.PolygonCount());
  // Only the points the polygons use are baked: a simplified shape keeps all of its source's.
  std::vector<int32_t> used;
  // Maps a point of the shape to its place in `used`, with UINT32_MAX for a point not met yet.
  std::vector<uint32_t> bakedIndex(static_cast<size_t>(std::max(0, shape.PointCount())),
                                   UINT32_MAX);
  auto inside = [&](int32_t index) { return index >= 0 && index < shape.PointCount(); };
  for (size_t i = 0; i < polygons; ++i) {
    const host::Polygon& q = shape.Polygons()[i];
    // A polygon that will be collapsed adds no points.
    if (!inside(q.a) || !inside(q.b) || !inside(q.c) || !inside(q.d)) continue;
    for (int32_t corner : {q.a, q.b, q.c, q.d}) {
      uint32_t& at = bakedIndex[static_cast<size_t>(corner)];
      // Points are numbered in the order they are first met. A first polygon (7, 3, 9, 9) makes
      // `used` {7, 3, 9} and maps those points to 0, 1 and 2; the repeated 9 finds its number
      // already set.
      if (at == UINT32_MAX) at = static_cast<uint32_t>(used.size()), used.push_back(corner);
    }
  }
  const size_t points = used.size();
  // Nothing to show is not a failure. No entry joins scene->baked, so the id is free for the next
  // source.
  if (points == 0 || leaves.empty()) return true;
  // Embree's primitive ids and vertex indices are 32 bits wide, and so is `base` below. A million
  // leaves of 5,000 polygons would need 5,000,000,000 ids, over the limit of 4,294,967,295, and
  // are refused.
  if (leaves.size() * polygons > UINT32_MAX || leaves.size() * points > UINT32_MAX) {
    *error = "a stand's tree has more leaf polygons than the ray tracer can index";
    return false;
  }
  auto baked = std::make_unique<BakedLeaves>();
  if (!Keep(shape, &baked->kept, error)) return false;
  // The source points into `kept` of the same boxed BakedLeaves, so the pointers and the filter's
  // user data hold once the box has moved into the scene.
  LeafSource& data = baked->source;
  data.polygons = baked->kept.polygons.data();
  data.polygonCount = shape.PolygonCount();
  data.uvw = baked->kept.uvw.get();
  data.look = LookOfSource(tree, &source, *scene);
  RTCGeometry geometry = rtcNewGeometry(scene->device, RTC_GEOMETRY_TYPE_QUAD);
  auto* vertices = static_cast<Vec3*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                              RTC_FORMAT_FLOAT3, sizeof(Vec3),
                                                              leaves.size() * points));
  auto* indices = static_cast<uint32_t*>(
      rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4,
                              4 * sizeof(uint32_t), leaves.size() * polygons));
  if (!geometry || !vertices || !indices) {
    if (geometry) rtcReleaseGeometry(geometry);
    *error = "not enough memory for the leaves of a stand's tree";
    return false;
  }
  // Each leaf gets its own run of points and of polygons, in the order of `leaves`; ids and
  // ordinals can be worked out from that order alone.
  for (size_t k = 0; k < leaves.size(); ++k) {
    for (size_t i = 0; i < points; ++i) {
      vertices[k * points + i] = Transform(leaves[k].matrix, shape.Points()[used[i]]);
    }
    const auto base = static_cast<uint32_t>(k * points);
    for (size_t i = 0; i < polygons; ++i) {
      const host::Polygon& q = data.polygons[i];
      // As in QuadGeometry, an invalid polygon keeps its place: its four indices all become
      // `base`, the leaf's first point, and it has no area.
      const bool valid = inside(q.a) && inside(q.b) && inside(q.c) && inside(q.d);
      auto at = [&](int32_t corner) { return valid ? bakedIndex[static_cast<size_t>(corner)] : 0; };
      // With 10 polygons per leaf, polygon 5 of leaf 2 is primitive 25. CutAwayFilter gets the 5
      // back as 25 % 10, and 25 / 10 gives the leaf.
      uint32_t* quad = &indices[4 * (k * polygons + i)];
      quad[0] = base + at(q.a), quad[1] = base + at(q.b), quad[2] = base + at(q.c);
      quad[3] = base + at(q.d);
    }
    baked->ordinals.push_back(leaves[k].ordinal);
  }
  if (data.look->mask) {
    rtcSetGeometryUserData(geometry, &baked->source);
    rtcSetGeometryIntersectFilterFunction(geometry, CutAwayFilter);
    rtcSetGeometryOccludedFilterFunction(geometry, CutAwayFilter);
  }
  rtcCommitGeometry(geometry);
  // The caller took `id` from the size of scene->baked, so exactly one entry must be pushed for
  // each geometry attached.
  rtcAttachGeometryByID(scene->top, geometry, id);
  rtcReleaseGeometry(geometry);
  scene->baked.push_back(std::move(baked));
  return true;
}

// The output's leaf instances baked per source, in the order the sources first appear;
// instances left out as AddLeaves leaves them out.
bool BakeLeaves(const TreeOutput& tree, const StandIns& standIns, Scene* scene,
                std::string* error) {
  std::vector<const host::PolygonObject*> sources;
  std::vector<std::vector<LeafToBake>> leaves;
  const host::BaseObject* parent = standIns.leaves ? standIns.leaves : tree.output;
  ForEachLeaf(*parent, scene,
              [&](const host::Matrix& m, uint32_t index, const host::PolygonObject& source) {
                NormalMatrix unused;
                // Only the verdict is wanted, to drop the same singular instances as AddLeaves;
                // the matrix itself is not kept.
                if (!NormalMatrixOf(m, &unused)) return;
                size_t at = 0;
                while (at < sources.size() && sources[at] != &source) ++at;
                // The two lists grow together, so leaves[i] belongs to sources[i]. The search
                // keeps the order of first appearance, where a map keyed by address could order
                // the sources differently from run to run.
                if (at == sources.size()) sources.push_back(&source), leaves.emplace_back();
                leaves[at].push_back({m, index});
              });
  for (size_t i = 0; i < sources.size(); ++i) {
    // Taken afresh for each source because BakeSource may add nothing: if the second of three
    // sources is empty, the third gets id 2 and the ids stay without gaps.
    const auto id = LEAF_GEOMETRY_BASE + static_cast<unsigned>(scene->baked.size());
    const host::PolygonObject* shape = sources[i];
    for (size_t slot = 0; slot < standIns.shapes.size(); ++slot) {
      if (tree.leafSources[slot] == sources[i] && standIns.shapes[slot]) {
        shape = standIns.shapes[slot];
      }
    }
    if (!BakeSource(tree, *sources[i], *shape, leaves[i], id, scene, error)) return false;
  }
  return true;
}
}  // namespace

void CornerWeights(const host::Polygon& q, float u, float v, float w[4]) {
  // The weights add up to 1 on both sides. (0.25, 0.25) gives a 0.5, b 0.25, d 0.25; (0.75, 0.5)
  // gives b 0.5, c 0.25, d 0.25. On the diagonal u + v = 1 both formulas agree, so there is no
  // seam.
  if (u + v <= 1) {
    w[0] = 1 - u - v, w[1] = u, w[2] = 0, w[3] = v;
  } else {
    w[0] = 0, w[1] = 1 - v, w[2] = u + v - 1, w[3] = 1 - u;
  }
  if (q.c == q.d) w[2] += w[3], w[3] = 0;  // a triangle's d is its c
}

Uv UvAt(const host::UVWTag* uvw, int32_t index, const float w[4]) {
  // The tag may hold fewer entries than there are polygons, so the index is checked against its
  // own count.
  if (!uvw || index < 0 || index >= uvw->Count()) return {};
  const host::UVWStruct& t = uvw->Entry(index);
  return {static_cast<float>(w[0] * t.a.x + w[1] * t.b.x + w[2] * t.c.x + w[3] * t.d.x),
          static_cast<float>(w[0] * t.a.y + w[1] * t.b.y + w[2] * t.c.y + w[3] * t.d.y)};
}

bool NormalMatrixOf(const host::Matrix& m, NormalMatrix* out) {
  const host::Vector &a = m.v1, &b = m.v2, &c = m.v3;
  // Cofactors: the inverse transpose up to the determinant.
  const double rows[9] = {b.y * c.z - b.z * c.y, c.y * a.z - c.z * a.y, a.y * b.z - a.z * b.y,
                          b.z * c.x - b.x * c.z, c.z * a.x - c.x * a.z, a.z * b.x - a.x * b.z,
                          b.x * c.y - b.y * c.x, c.x * a.y - c.y * a.x, a.x * b.y - a.y * b.x};
  // The columns of `rows` are b × c, c × a and a × b, so the determinant reuses the first column.
  const double det = a.x * rows[0] + a.y * rows[3] + a.z * rows[6];  // a · (b × c)
  auto length = [](const host::Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
  // The volume the axes would span at right angles. Comparing the determinant with it judges the
  // shape and not the scale: three perpendicular axes of length 0.001 give 1e-9 for both and pass,
  // while a zero axis gives 0 and fails.
  const double volume = length(a) * length(b) * length(c);
  // Written as negated "greater than" tests so that NaN fails too. `out` is left untouched on
  // failure.
  if (!std::isfinite(det) || !(std::fabs(det) > 1e-9 * volume) || !(volume > 1e-30)) return false;
  // Axes scaled by (2, 1, 1) give the diagonal (1, 2, 2), the inverse transpose (0.5, 1, 1) times
  // the determinant 2. For mirroring axes the determinant is negative, so the result points
  // opposite to the inverse transpose's.
  for (int i = 0; i < 9; ++i) out->rows[i] = static_cast<float>(rows[i]);
  return true;
}

Vec3 Apply(const NormalMatrix& m, Vec3 n) {
  const float* r = m.rows;
  return {r[0] * n.x + r[1] * n.y + r[2] * n.z, r[3] * n.x + r[4] * n.y + r[5] * n.z,
          r[6] * n.x + r[7] * n.y + r[8] * n.z};
}

// A quarter turn, cos 0 and sin 1, takes (1, 0, 0) to (0, 0, 1) and (0, 0, 1) to (-1, 0, 0).
Vec3 Turn(const Placed& at, Vec3 v) {
  return {at.cosYaw * v.x - at.sinYaw * v.z, v.y, at.sinYaw * v.x + at.cosYaw * v.z};
}

// The transpose of Turn, which undoes it exactly as far as cosYaw and sinYaw are those of one
// angle, their squares adding up to 1.
Vec3 Unturn(const Placed& at, Vec3 v) {
  return {at.cosYaw * v.x + at.sinYaw * v.z, v.y, at.cosYaw * v.z - at.sinYaw * v.x};
}

Scene::~Scene() {
  // This body runs before the members are destroyed, so the scenes let go of their geometries
  // while the LeafSources those point at still exist. The pointers may be null when building
  // stopped early. Trees of a stand are destroyed afterwards, each with its own reference to the
  // device.
  for (RTCScene s : sources) rtcReleaseScene(s);
  if (top) rtcReleaseScene(top);
  if (device) rtcReleaseDevice(device);
}

bool StartDevice(int threads, Scene* scene, std::string* error) {
  // An empty configuration leaves the thread count to Embree.
  const std::string config = threads > 0 ? "threads=" + std::to_string(threads) : "";
  scene->device = rtcNewDevice(config.c_str());
  if (!scene->device) {
    *error = "cannot start the ray tracer (Embree error " +
             std::to_string(static_cast<int>(rtcGetDeviceError(nullptr))) + ")";
    return false;
  }
  // The callback keeps this address, so the scene must stay where it is for as long as the device
  // can report errors.
  rtcSetDeviceErrorFunction(scene->device, OnDeviceError, scene);
  return true;
}

std::string DeviceRefusal(const Scene& scene) {
  // Reading Embree's error code also clears it, while deviceError is kept. Once a message has been
  // recorded, later calls go on reporting a refusal, for a stand's later trees too.
  if (rtcGetDeviceError(scene.device) == RTC_ERROR_NONE && scene.deviceError.empty()) return {};
  return "the ray tracer refused the scene: " +
         (scene.deviceError.empty() ? std::string("unknown error") : scene.deviceError);
}

bool BuildScene(const TreeOutput& tree, int threads, Scene* scene, std::string* error) {
  if (!StartDevice(threads, scene, error)) return false;
  // The looks come first because adding the leaves reads their masks.
  if (!AddLooks(tree, &scene->maps, scene, error)) return false;
  scene->top = rtcNewScene(scene->device);
  if (tree.output) {
    if (const host::PolygonObject* mesh = TreeMesh(tree)) AddBark(*mesh, threads, scene);
    AddLeaves(tree, scene);
  }
  // Needs every point and instance position, so it follows the bark and the leaves; without an
  // output it supplies the default box.
  SettleBounds(scene);
  // The commit builds the hierarchy over all that was attached, and errors may only surface here,
  // so the device is asked afterwards.
  rtcCommitScene(scene->top);
  *error = DeviceRefusal(*scene);
  return error->empty();
}

bool AddStandTree(const TreeOutput& tree, const StandIns& standIns, int threads, Scene* stand,
                  std::string* error) {
  auto scene = std::make_unique<Scene>();
  // ~Scene releases the device of each scene, so the tree needs a reference of its own. It is
  // taken before the first return that could destroy the scene.
  rtcRetainDevice(stand->device);
  scene->device = stand->device;
  if (!AddLooks(tree, &stand->maps, scene.get(), error)) return false;
  // The copies keep the textures alive that the stand's maps are keyed by, after the caller has
  // freed the tree.
  stand->materials.push_back(tree.bark);
  for (const Material& leaf : tree.leafMaterials) stand->materials.push_back(leaf);
  scene->top = rtcNewScene(scene->device);
  // A stand keeps every distinct tree: indices in the hierarchy's leaves rather than points.
  rtcSetSceneFlags(scene->top, RTC_SCENE_FLAG_COMPACT);
  if (tree.output) {
    if (const host::PolygonObject* mesh = standIns.bark ? standIns.bark : TreeMesh(tree)) {
      AddBark(*mesh, threads, scene.get());
      // Must directly follow AddBark, before the caller can free the mesh the bark still points
      // into.
      if (!KeepBark(*mesh, scene.get(), error)) return false;
    }
    if (!BakeLeaves(tree, standIns, scene.get(), error)) return false;
  }
  SettleBounds(scene.get());
  rtcCommitScene(scene->top);
  *error = DeviceRefusal(*stand);
  // A refused tree is destroyed on return and never joins the stand.
  if (!error->empty()) return false;
  stand->trees.push_back(std::move(scene));
  return true;
}

}  // namespace app::preview
