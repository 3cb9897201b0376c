// Grown trees as the exporters take them, and textured materials for them, for the export
// benchmarks.
#pragma once

#include "app/core/tree_output.h"
#include "source/growth/records.h"

namespace bench {

// A tree grown from `input` on `threads` threads with one leaf source, held as the output
// the exporters write, with its skeleton when `skeleton`; it owns its objects.
class ExportTree {
 public:
  ExportTree(const sylvek::BuildInput& input, int threads, bool skeleton = false);
  ~ExportTree();
  ExportTree(const ExportTree&) = delete;
  ExportTree& operator=(const ExportTree&) = delete;

  app::TreeOutput& tree() { return tree_; }

 private:
  host::BaseObject* generator_ = nullptr;
  host::BaseObject* output_ = nullptr;
  app::TreeOutput tree_;
};

// Gives the tree the generated materials of the default looks: the bark's colour, normal and
// packed occlusion-roughness-metalness textures, and the built-in leaf's cut-out colour.
// Generated on the first call in a process, shared after.
void DressWithTextures(app::TreeOutput& tree);

}  // namespace bench
