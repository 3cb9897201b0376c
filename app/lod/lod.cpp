// Levels of detail of a tree.
#include "app/lod/lod.h"

#include <algorithm>

#include "app/lod/impostor_level.h"
#include "app/lod/level_leaves.h"
#include "app/lod/level_mesh.h"
#include "app/lod/level_plan.h"
#include "app/lod/simplify.h"
#include "host/ids.h"

namespace app {
namespace {

// Level `level` rebuilt from the skeleton, its triangles within its plan's share of `budget`.
bool BuildLevel(const TreeOutput& tree, int level, size_t budget, const HostBox& bounds,
                LowerLevel* out) {
  // The leaves are made and counted before the mesh is simplified, because the mesh gets only the
  // triangles they leave over.
  const LevelPlan& plan = PlanOfLevel(level);
  out->root = std::make_unique<host::BaseObject>(host::OBJECT_NULL);
  out->root->SetName(tree.output->Name());
  std::unique_ptr<host::PolygonObject> mesh;
  // A tree of leaves alone has no mesh, and its level then holds just the thinned leaves.
  if (TreeMesh(tree)) {
    mesh = RebuildMesh(tree, plan);
    if (!mesh) return false;
  }
  // A temporary parent, so that the leaves can be counted apart from the mesh. They move under the
  // level's root below, before it goes out of scope.
  host::BaseObject leaves(host::OBJECT_NULL);
  AddThinnedLeaves(tree, plan.leafStep, bounds, leaves);
  out->tree = {};
  out->tree.output = out->root.get();
  out->tree.leafSources = tree.leafSources;
  // LevelTriangles finds a leaf's source through the slots of a TreeOutput, so the leaves are
  // wrapped in one with the tree's sources.
  TreeOutput thinned;
  thinned.output = &leaves;
  thinned.leafSources = tree.leafSources;
  const size_t leafTriangles = LevelTriangles(thinned);
  if (mesh) {
    // With a budget of 100000, a share of 0.38 and 12000 leaf triangles, the mesh may have 26000.
    // Leaves that use up the share give a target of 0, where the unsigned subtraction would wrap
    // round.
    const double share = plan.triangleShare * static_cast<double>(budget);
    const size_t target =
        share > static_cast<double>(leafTriangles) ? static_cast<size_t>(share) - leafTriangles : 0;
    // A null result leaves the rebuilt mesh in place.
    if (std::unique_ptr<host::PolygonObject> simpler = SimplifyMesh(*mesh, target)) {
      mesh = std::move(simpler);
    }
    mesh.release()->InsertUnder(out->root.get());
  }
  while (host::BaseObject* leaf = leaves.FirstChild()) leaf->InsertUnder(out->root.get());
  out->tree.bark = tree.bark;
  out->tree.leafMaterials = tree.leafMaterials;
  return true;
}

}  // namespace

// One level is accepted here, the tree alone, though BuildLowerLevels starts at two: with one
// there is nothing below the tree to build.
std::string LodLevelsProblem(int levels) {
  if (levels >= 1 && levels <= LOD_MAX_LEVELS) return {};
  return std::to_string(levels) + " levels; from 1 (the tree alone) to " +
         std::to_string(LOD_MAX_LEVELS) + ", the impostor the last";
}

bool BuildLowerLevels(const TreeOutput& tree, const LodOptions& options, LowerLevels* out,
                      std::string* error) {
  if (options.levels < LOD_MIN_LEVELS || options.levels > LOD_MAX_LEVELS) {
    *error = "levels is " + std::to_string(options.levels) + "; from " +
             std::to_string(LOD_MIN_LEVELS) + " (the tree and its impostor) to " +
             std::to_string(LOD_MAX_LEVELS);
    return false;
  }
  if (!tree.output) {
    *error = "the tree has no output";
    return false;
  }
  // Only a mesh needs the skeleton, so a tree of leaves alone passes without tubes.
  if (TreeMesh(tree) && tree.skeleton.tubes.empty()) {
    *error = "the tree carries no skeleton; the build must record it";
    return false;
  }
  // The checks above leave `out` untouched. A failure from here on can leave it partly filled.
  out->levels.clear();
  // Measured once on the full tree: each level's share is of the tree's triangles, not of the
  // level above.
  const size_t budget = LevelTriangles(tree);
  const HostBox bounds = ShownBox(tree);
  // With options.levels at 4 this builds levels 1 and 2, and the impostor becomes level 3; with 2
  // it builds none.
  for (int level = 1; level + 1 < options.levels; ++level) {
    // The vector may move its elements as it grows, but each `tree.output` points at the object
    // its `root` owns, which stays where it is.
    if (!BuildLevel(tree, level, budget, bounds, &out->levels.emplace_back())) {
      *error = "out of memory";
      return false;
    }
  }
  if (!RenderImpostor(tree, options.impostor, &out->impostor, error)) return false;
  LowerLevel& last = out->levels.emplace_back();
  const std::string& name = tree.output->Name();
  const host::PolygonObject* mesh = TreeMesh(tree);
  last.root = ImpostorLevel(out->impostor, name, mesh ? mesh->Name() : name);
  if (!last.root) {
    *error = "out of memory";
    return false;
  }
  last.tree.output = last.root.get();
  // The cards are the level's only mesh, so their material takes the bark's place.
  last.tree.bark = out->impostor.material;
  return true;
}

void ExportLevelsTo(const LowerLevels& lower, ExportOptions* options) {
  // The tree counts as level 0. Four levels get the coverages 0.5, 0.25, 0.1 and, for the
  // impostor, 0.02.
  const int count = static_cast<int>(lower.levels.size()) + 1;
  options->treeCoverage = ScreenCoverageOf(0, count);
  options->lowerLevels.clear();
  for (int i = 1; i < count; ++i) {
    // The options hold pointers into `lower.levels`, so that vector mustn't grow or be cleared
    // before the export is done.
    options->lowerLevels.push_back(
        {&lower.levels[static_cast<size_t>(i - 1)].tree, ScreenCoverageOf(i, count)});
  }
}

// Counts the output's direct children. A source counts once per instance: 1000 leaves of one
// quadrangle make 2000 triangles.
size_t LevelTriangles(const TreeOutput& tree) {
  size_t triangles = 0;
  if (!tree.output) return 0;
  for (const host::BaseObject* o = tree.output->FirstChild(); o; o = o->Next()) {
    if (o->Type() == host::OBJECT_POLYGON) {
      triangles += TriangleCount(static_cast<const host::PolygonObject&>(*o));
    } else if (const int slot = LeafSlotOf(tree, o); slot >= 0) {
      triangles += TriangleCount(*tree.leafSources[static_cast<size_t>(slot)]);
    }
  }
  return triangles;
}

}  // namespace app
