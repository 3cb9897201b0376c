// A lower level's leaves: fewer, larger instances of the tree's leaf sources.
#pragma once

#include "app/core/tree_output.h"
#include "host/object.h"

namespace app {

// The least and greatest x, y and z of what `tree` shows (its mesh's points and its leaves'
// placed), in host space.
struct HostBox {
  host::Vector min, max;
};
HostBox ShownBox(const TreeOutput& tree);

// Puts under `level` a copy of every step-th leaf instance of `tree` (per slot, in order),
// scaled by √step about its own origin so that the leaves cover the crown's area as before,
// but no further than `bounds` (the tree's), and of the instances that reach furthest along
// each axis, which keep the crown's bounds. The copies reference the tree's leaf sources.
// Returns how many it added.
size_t AddThinnedLeaves(const TreeOutput& tree, int step, const HostBox& bounds,
                        host::BaseObject& level);

}  // namespace app
