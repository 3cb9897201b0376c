// What a build hands to the exporters.
#include "app/core/tree_output.h"

#include "host/ids.h"

namespace app {

const host::PolygonObject* TreeMesh(const TreeOutput& tree) {
  if (!tree.output) return nullptr;
  // Only direct children are searched, and the first polygon object wins.
  for (const host::BaseObject* o = tree.output->FirstChild(); o; o = o->Next()) {
    if (o->Type() == host::OBJECT_POLYGON) return static_cast<const host::PolygonObject*>(o);
  }
  return nullptr;
}

int LeafSlotOf(const TreeOutput& tree, const host::BaseObject* instance) {
  for (int slot = 0; slot < 2; ++slot) {
    // The null test matters: an instance that references nothing would otherwise equal an empty
    // slot and be reported as using it.
    if (tree.leafSources[slot] && instance->ReferenceObject() == tree.leafSources[slot]) {
      return slot;
    }
  }
  return -1;
}

}  // namespace app
