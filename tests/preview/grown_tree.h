// A small tree grown by the engine with diamond leaves, under its own output object, for the
// tests of pictures made of trees (the preview, the impostor).
#pragma once

#include <memory>

#include "app/core/tree_output.h"
#include "host/operations.h"
#include "source/growth/driver.h"
#include "source/growth/records.h"

namespace app::testing {

// A diamond leaf of length 10 along +y, the growth direction of an instance.
inline host::PolygonObject* LeafQuad() {
  host::PolygonObject* leaf = host::AllocatePolygonObject(4, 1);
  leaf->Points()[0] = {0, 0, 0};
  leaf->Points()[1] = {2.5, 5, 0};
  leaf->Points()[2] = {0, 10, 0};
  leaf->Points()[3] = {-2.5, 5, 0};
  leaf->Polygons()[0] = {0, 1, 2, 3};
  return leaf;
}

// A small grown tree under its own output object; the generator owns the leaf source.
struct TestTree {
  std::unique_ptr<host::BaseObject> generator;
  std::unique_ptr<host::BaseObject> output;
  host::PolygonObject* leaf = nullptr;  // owned by the generator
  TreeOutput tree;
};

// `leafCount` leaves at each segment.
inline std::unique_ptr<TestTree> GrowTree(int leafCount = 1) {
  auto t = std::make_unique<TestTree>();
  t->generator.reset(host::AllocateObject(host::OBJECT_NULL));
  t->leaf = LeafQuad();
  t->leaf->InsertUnder(t->generator.get());
  sylvek::BuildInput s;
  sylvek::BranchSystem& b = s.branch;
  b.levels = 4, b.segmentsPerLevel = 4, b.children = 3;
  b.tilt = 0.733f, b.twist = 0.436f, b.lengthRatio = 0.7f, b.childScale = 0.8f;
  b.length = 115, b.radius = 10, b.sides = 16;
  b.bendX = b.bendZ = 0.0698f, b.gravity = 0.04f;
  b.leafCount = leafCount;
  s.variation.branchWobble = 0.25f;
  s.root.enabled = false;
  s.leafSources = sylvek::LeafSourcesOf(t->generator.get());
  sylvek::BuiltTree built;
  EXPECT_TRUE(sylvek::BuildGeometry(s, built).Built());
  t->output.reset(host::AllocateObject(host::OBJECT_NULL));
  built.mesh->SetName("Sylvek");
  host::SetPhong(built.mesh, true, true, 1.4);
  built.mesh->InsertUnder(t->output.get());
  for (host::BaseObject* instance : built.instances[0]) instance->InsertUnder(t->output.get());
  t->tree.output = t->output.get();
  t->tree.leafSources[0] = t->leaf;
  return t;
}

}  // namespace app::testing
