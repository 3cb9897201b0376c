// The space of the files we read and write.
#include "app/core/file_space.h"

#include <cmath>

namespace app {

host::Matrix MirrorZ(const host::Matrix& m) {
  return {MirrorZ(m.offset), MirrorZ(m.v1), MirrorZ(m.v2), {-m.v3.x, -m.v3.y, m.v3.z}};
}

host::Vector Transform(const host::Matrix& m, const host::Vector& p) {
  return {m.offset.x + p.x * m.v1.x + p.y * m.v2.x + p.z * m.v3.x,
          m.offset.y + p.x * m.v1.y + p.y * m.v2.y + p.z * m.v3.y,
          m.offset.z + p.x * m.v1.z + p.y * m.v2.z + p.z * m.v3.z};
}

bool Placeable(const host::Matrix& m) {
  auto finite = [](const host::Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  };
  auto length = [](const host::Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
  if (!finite(m.offset) || !finite(m.v1) || !finite(m.v2) || !finite(m.v3)) return false;
  const double scale = length(m.v1) * length(m.v2) * length(m.v3);
  const host::Vector& a = m.v1;
  const host::Vector& b = m.v2;
  const host::Vector& c = m.v3;
  const double det =
      a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
  // Relative to the axes' lengths, so that tiny but sound leaves still count.
  return scale > 0 && std::isfinite(scale) && std::fabs(det) > 1e-9 * scale;
}

}  // namespace app
