// Grown trees as the exporters take them, and textured materials for them, for the export
// benchmarks.
#pragma once

#include "app/core/tree_output.h"
#include "source/growth/records.h"

namespace bench {

// A tree grown from `input` on `threads` threads with one leaf source, held as the output
// the exporters write; it owns its objects.
class ExportTree {
 public:
  ExportTree(const sylvek::BuildInput& input, int threads);
  ~ExportTree();
  ExportTree(const ExportTree&) = delete;
  ExportTree& operator=(const ExportTree&) = delete;

  app::TreeOutput& tree() { return tree_; }

 private:
  host::BaseObject* generator_ = nullptr;
  host::BaseObject* output_ = nullptr;
  app::TreeOutput tree_;
};

// A bark with colour, normal and packed occlusion-roughness-metalness textures and a leaf
// with a cut-out colour texture, each `side` pixels square, of noise (which compresses like a
// photograph, not like a flat colour). Encoded once per process, on the first call.
void DressWithTextures(app::TreeOutput& tree, int side = 1024);

}  // namespace bench
