// The trees the benchmarks grow.
#include "bench/trees.h"

#include "host/container.h"
#include "source/plugin/parameters.h"

namespace bench {
namespace {

// Makes the settings of the benchmark trees by writing the initial values into a container and
// loading them back, so every tree starts from the plugin's own defaults. Grown then overrides the
// branch shape and enables the root, and the public functions call it with fixed sizes or a range
// of levels.
sylvek::BuildInput FromInitialValues() {
  host::ParameterContainer container;
  sylvek::WriteInitialValues(container);
  sylvek::BuildInput state;
  sylvek::LoadParameters(container, state);
  sylvek::ClampLeafSegments(container, state.branch);
  return state;
}

sylvek::BuildInput Grown(int levels, int children, int sides) {
  sylvek::BuildInput state = FromInitialValues();
  state.branch.levels = levels;
  state.branch.children = children;
  state.branch.sides = sides;
  state.branch.lengthRatio = 0.8f;
  state.branch.childScale = 0.85f;
  state.branch.leafSegments = 1;
  state.branch.leafCount = 2;
  state.root.enabled = true;
  return state;
}

}  // namespace

sylvek::BuildInput DefaultTree() {
  return FromInitialValues();
}
sylvek::BuildInput MediumTree() {
  return Grown(6, 5, 32);
}
sylvek::BuildInput LargeTree() {
  return Grown(8, 5, 32);
}

std::vector<NamedTree> AllTrees() {
  return {{"default", DefaultTree()}, {"medium", MediumTree()}, {"large", LargeTree()}};
}

std::vector<NamedTree> ScalingTrees() {
  std::vector<NamedTree> trees;
  // Only the levels vary across these six trees, and the last has the same settings as LargeTree.
  for (int levels = 3; levels <= 8; ++levels) {
    trees.push_back({std::to_string(levels) + " levels", Grown(levels, 5, 32)});
  }
  return trees;
}

}  // namespace bench
