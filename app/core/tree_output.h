// What a build hands to the exporters: the generator's output hierarchy, its leaf sources and
// the preset that made it.
#pragma once

#include <array>
#include <string>

#include "app/materials/material.h"
#include "host/object.h"
#include "host/polygon.h"
#include "source/growth/skeleton.h"

namespace app {

// The host's space is left-handed with y up. `output` is the generator's null object: the
// polygon mesh named "Sylvek" first (when the mesh is output), then the leaf instances
// ("Instance1", "Instance2"), each referencing one of `leafSources` through ReferenceObject().
// The mesh's u runs from 0 to 2 around a ring (a repeating texture), v from 1 to 0 along a
// level. A phong tag on a polygon object (TAG_PHONG, angle in PHONG_ANGLE, radians) asks for
// smooth normals across edges flatter than the angle; without one, flat.
struct TreeOutput {
  const host::BaseObject* output = nullptr;
  std::array<const host::PolygonObject*, 2> leafSources{};  // slot 0 and 1; null where none
  std::string presetJson;  // the preset that rebuilds this tree exactly, as JSON text
  // The tree mesh's material, and each leaf slot's: a leaf file's own where it brings one.
  Material bark;
  std::array<Material, 2> leafMaterials;
  // The branch structure the mesh was grown from, when the build was asked to record it:
  // tubes and their rings index into the mesh's points; empty otherwise.
  sylvek::Skeleton skeleton;
};

// The mesh of the output, or null.
const host::PolygonObject* TreeMesh(const TreeOutput& tree);
// The slot (0 or 1) of an instance's source, or -1.
int LeafSlotOf(const TreeOutput& tree, const host::BaseObject* instance);

}  // namespace app
