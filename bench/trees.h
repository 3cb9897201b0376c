// The trees the benchmarks grow: the default tree, a medium one and a large one.
#pragma once

#include <string>
#include <vector>

#include "source/growth/records.h"

namespace bench {

struct NamedTree {
  std::string name;
  sylvek::BuildInput input;
};

// The settings a new generator object starts with.
sylvek::BuildInput DefaultTree();
// Bigger trees of the same kind: about 500 thousand and 6 million points.
sylvek::BuildInput MediumTree();
sylvek::BuildInput LargeTree();

std::vector<NamedTree> AllTrees();

// Trees of the large tree's kind from 3 to 8 levels: how the cost grows with the tree.
std::vector<NamedTree> ScalingTrees();

}  // namespace bench
