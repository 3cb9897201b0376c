// How the exporters write a tree.
#pragma once

namespace app {

struct ExportOptions {
  // glTF: batch each leaf source's leaves into one node with EXT_mesh_gpu_instancing.
  bool gpuInstancing = false;
  // The threads the export runs on, 0 for one per core. The bytes written never depend on it.
  unsigned threads = 0;
};

}  // namespace app
