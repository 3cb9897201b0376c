// The export's memory, estimated from the tree's counts.
#include "app/export/export_memory.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "host/ids.h"

namespace app {
namespace {

// Peak bytes of fresh tables per host point, polygon and leaf instance, and the fixed part (the
// textures and the JSON around the buffers). Measured on the medium and large trees: 155 MB and
// 2.15 GB for .glb; these give 151 MB and 2.18 GB. OBJ peaks about 7 % higher (2.3 GB).
constexpr double BYTES_PER_POINT = 110;
constexpr double BYTES_PER_POLYGON = 130;
constexpr double BYTES_PER_LEAF = 200;
constexpr double FIXED_BYTES = 16e6;

std::string Readable(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, bytes >= 1e9 ? "%.1f GB" : "%.0f MB",
                bytes >= 1e9 ? bytes / 1e9 : bytes / 1e6);
  return text;
}

}  // namespace

double ExportBytes(const TreeOutput& tree) {
  double bytes = FIXED_BYTES;
  if (const host::PolygonObject* mesh = TreeMesh(tree)) {
    bytes += BYTES_PER_POINT * mesh->PointCount() + BYTES_PER_POLYGON * mesh->PolygonCount();
  }
  if (tree.output) {
    for (const host::BaseObject* o = tree.output->FirstChild(); o; o = o->Next()) {
      if (o->Type() == host::OBJECT_INSTANCE) bytes += BYTES_PER_LEAF;
    }
  }
  return bytes;
}

double ProcessBytes() {
  // statm: total and resident pages.
  std::ifstream statm("/proc/self/statm");
  double total = 0, resident = 0;
  if (!(statm >> total >> resident)) return 0;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::string ExportMemoryProblem(const TreeOutput& tree, double used, double limit) {
  const double needed = ExportBytes(tree);
  if (used + needed <= limit) return {};
  return "exporting it would take about " + Readable(needed) + " beside the " + Readable(used) +
         " in use; the limit is " + Readable(limit);
}

}  // namespace app
