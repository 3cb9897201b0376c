// Grown trees and textured materials for the export benchmarks.
#include "bench/export_trees.h"

#include <cstdio>
#include <string>
#include <utility>

#include "app/materials/materials.h"
#include "host/operations.h"
#include "source/growth/driver.h"

namespace bench {

// Grows a tree for the export benchmarks and holds it as the exporters read it. The constructor
// builds from a generator whose one polygon child is the leaf source, then hangs the mesh and the
// instances under a separate output object. tree_ only points at these objects; the destructor
// frees both roots, so a tree() reference must not be used after that.
ExportTree::ExportTree(const sylvek::BuildInput& settings, int threads, bool skeleton) {
  sylvek::BuildInput input = settings;
  input.skeleton = skeleton;
  generator_ = host::AllocateObject(host::OBJECT_NULL);
  host::AllocatePolygonObject(4, 1)->InsertUnder(generator_);
  input.limits.threads = threads;
  input.leafSources = sylvek::LeafSourcesOf(generator_);
  sylvek::BuiltTree built;
  sylvek::BuildGeometry(input, built);
  output_ = host::AllocateObject(host::OBJECT_NULL);
  built.mesh->InsertUnder(output_);
  for (auto& list : built.instances) {
    for (auto* instance : list) instance->InsertUnder(output_);
  }
  tree_.output = output_;
  tree_.skeleton = std::move(built.skeleton);
  tree_.leafSources[0] = static_cast<host::PolygonObject*>(generator_->FirstChild());
}

ExportTree::~ExportTree() {
  // What was built from the leaf source goes before the generator that holds the source.
  host::FreeObject(output_);
  host::FreeObject(generator_);
}

void DressWithTextures(app::TreeOutput& tree) {
  // The command's own looks; the generation's memo makes them once per process.
  std::string error;
  // The || stops at the first failure: without a bark, the leaf material is not attempted. A
  // failure is printed and the benchmark carries on.
  if (!app::MakeBarkMaterial(app::BarkLook{}, {100, 10}, &tree.bark, &error) ||
      !app::MakeLeafMaterial(app::LeafLook{}, &tree.leafMaterials[0], &error)) {
    std::fprintf(stderr, "materials: %s\n", error.c_str());
  }
  // Both leaf slots share the one material.
  tree.leafMaterials[1] = tree.leafMaterials[0];
}

}  // namespace bench
