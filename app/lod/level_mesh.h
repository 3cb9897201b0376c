// A lower level's tree mesh, rebuilt from the skeleton's tubes.
#pragma once

#include <memory>

#include "app/core/tree_output.h"
#include "app/lod/level_plan.h"
#include "host/polygon.h"

namespace app {

// The mesh of `tree` (which has one) rebuilt tube by tube from the skeleton: every
// plan.sideDivisor-th side of each ring (at least 3), a ring skipped where the tube runs
// straight through it and its texture runs on, tubes thinner than plan.twigRadius of the
// trunk left out. Points are the tree's own, so the silhouette stays; the UVs follow the
// tree's pattern around the fewer sides and keep each ring's v; the phong tag is copied.
// Null when the memory cannot be had.
std::unique_ptr<host::PolygonObject> RebuildMesh(const TreeOutput& tree, const LevelPlan& plan);

}  // namespace app
