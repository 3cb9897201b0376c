// Merged leaves taken apart again: a similarity transform fitted to each leaf by least squares.
#include "app/export/merged_leaves.h"

#include <cmath>

#include "app/export/leaf_copies.h"
#include "host/thread_pool.h"

namespace app {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

double Determinant(const Matrix& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// False when `m` is too close to singular (a flat or degenerate leaf).
bool Inverse(const Matrix& m, Matrix* inverse) {
  const double det = Determinant(m);
  if (!(std::fabs(det) > 1e-12)) return false;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The cofactor of (c, r), over the determinant.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      (*inverse)[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  }
  return true;
}

std::array<double, 3> CentreOf(const float* p, size_t count) {
  std::array<double, 3> centre{0, 0, 0};
  for (size_t v = 0; v < count; ++v) {
    for (int k = 0; k < 3; ++k) centre[k] += p[3 * v + k];
  }
  for (double& c : centre) c /= static_cast<double>(count);
  return centre;
}

// The unit quaternion of the rotation matrix `r` (rows), as x, y, z, w.
std::array<float, 4> QuaternionOf(const Matrix& r) {
  const double trace = r[0][0] + r[1][1] + r[2][2];
  double x, y, z, w;
  if (trace > 0) {
    const double s = 0.5 / std::sqrt(trace + 1.0);
    w = 0.25 / s;
    x = (r[2][1] - r[1][2]) * s;
    y = (r[0][2] - r[2][0]) * s;
    z = (r[1][0] - r[0][1]) * s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
    w = (r[2][1] - r[1][2]) / s;
    x = 0.25 * s;
    y = (r[0][1] + r[1][0]) / s;
    z = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
    w = (r[0][2] - r[2][0]) / s;
    x = (r[0][1] + r[1][0]) / s;
    y = 0.25 * s;
    z = (r[1][2] + r[2][1]) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
    w = (r[1][0] - r[0][1]) / s;
    x = (r[0][2] + r[2][0]) / s;
    y = (r[1][2] + r[2][1]) / s;
    z = 0.25 * s;
  }
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  return {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n),
          static_cast<float>(w / n)};
}

// The similarity placing `prototype` on `leaf` (both `count` points), fitted by least squares
// against `inverseSpread` (the inverse of the prototype's own Σ x xᵀ); false when it is no
// rotation with a positive scale.
bool Fit(const std::vector<float>& prototype, const float* leaf, size_t count,
         const Matrix& inverseSpread, LeafPlacement* placement) {
  const std::array<double, 3> centre = CentreOf(leaf, count);
  Matrix cross{};
  for (size_t v = 0; v < count; ++v) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c)
        cross[r][c] += (leaf[3 * v + r] - centre[r]) * prototype[3 * v + c];
    }
  }
  Matrix m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 3; ++k) m[r][c] += cross[r][k] * inverseSpread[k][c];
    }
  }
  const double det = Determinant(m);
  if (!(det > 0)) return false;
  const double scale = std::cbrt(det);
  Matrix rotation;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) rotation[r][c] = m[r][c] / scale;
  }
  placement->rotation = QuaternionOf(rotation);
  placement->scale = static_cast<float>(scale);
  for (int k = 0; k < 3; ++k) placement->translation[k] = static_cast<float>(centre[k]);
  return true;
}

}  // namespace

std::array<float, 3> Placed(const LeafPlacement& placement, const float* p) {
  const auto& [x, y, z, w] = placement.rotation;
  // q p q⁻¹ written out: p + 2w (u × p) + 2 u × (u × p), u the quaternion's vector part.
  const float tx = 2 * (y * p[2] - z * p[1]);
  const float ty = 2 * (z * p[0] - x * p[2]);
  const float tz = 2 * (x * p[1] - y * p[0]);
  const std::array<float, 3> turned{p[0] + w * tx + (y * tz - z * ty),
                                    p[1] + w * ty + (z * tx - x * tz),
                                    p[2] + w * tz + (x * ty - y * tx)};
  std::array<float, 3> out;
  for (int k = 0; k < 3; ++k) out[k] = placement.translation[k] + placement.scale * turned[k];
  return out;
}

LeafCopies LeafCopiesOf(const std::vector<float>& positions, size_t leafVertices, float tolerance,
                        unsigned threads) {
  const size_t vertices = positions.size() / 3;
  if (leafVertices < 3 || vertices % leafVertices != 0 || vertices / leafVertices < 2) return {};
  LeafCopies copies;
  const std::array<double, 3> centre = CentreOf(positions.data(), leafVertices);
  copies.prototype.resize(3 * leafVertices);
  Matrix spread{};
  for (size_t v = 0; v < leafVertices; ++v) {
    for (int k = 0; k < 3; ++k) {
      copies.prototype[3 * v + k] = static_cast<float>(positions[3 * v + k] - centre[k]);
    }
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c)
        spread[r][c] += double{copies.prototype[3 * v + r]} * copies.prototype[3 * v + c];
    }
  }
  for (int k = 0; k < 3; ++k) copies.centre[k] = static_cast<float>(centre[k]);
  Matrix inverseSpread;
  if (!Inverse(spread, &inverseSpread)) return {};
  copies.placements.resize(vertices / leafVertices);
  // Each leaf is fitted on its own: the placements never depend on the threads.
  const auto fit = [&](size_t leaf) {
    const float* points = positions.data() + 3 * leaf * leafVertices;
    LeafPlacement& placement = copies.placements[leaf];
    if (!Fit(copies.prototype, points, leafVertices, inverseSpread, &placement)) return false;
    for (size_t v = 0; v < leafVertices; ++v) {
      const std::array<float, 3> p = Placed(placement, &copies.prototype[3 * v]);
      for (int k = 0; k < 3; ++k) {
        if (!(std::fabs(p[k] - points[3 * v + k]) <= tolerance)) return false;
      }
    }
    return true;
  };
  if (!host::ParallelAll(copies.placements.size(), LEAF_PIECE, host::ThreadCount(threads), fit)) {
    return {};
  }
  return copies;
}

}  // namespace app
