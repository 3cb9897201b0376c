// Builds the default tree and prints its counts and bounds.
#include <chrono>
#include <cstdio>

#include "host/operations.h"
#include "source/growth/driver.h"

int main() {
  sylvek::GrowthState state;
  auto& b = state.branch;
  b.levels = 4; b.maxDepth = 16; b.children = 3; b.tilt = 0.7330382858376184f; b.twist = 0.4363323129985824f;
  b.lengthRatio = 0.7f; b.childScale = 0.8f; b.length = 115; b.radius = 10; b.minRadius = 0; b.sides = 16;
  b.segmentsPerLevel = 4; b.bendX = 0.06981317007977318f; b.bendZ = 0.06981317007977318f; b.gravity = 0.04f;
  state.variation.branchWobble = 0.25f; state.variation.branchLengthVariation = 0.1f;
  state.variation.branchTiltVariation = 0.02f; state.variation.branchTwistVariation = 0.02f;
  state.root.enabled = false;
  b.boundsMin = {1e6, 1e6, 1e6}; b.boundsMax = {-1e6, -1e6, -1e6};
  auto t0 = std::chrono::steady_clock::now();
  auto outcome = sylvek::BuildGeometry(state, nullptr);
  auto t1 = std::chrono::steady_clock::now();
  std::printf("built=%d points=%lld polygons=%lld bounds=(%g %g %g)-(%g %g %g) %.3f ms\n", outcome.built,
              (long long)b.pointCount, (long long)b.polygonCount, b.boundsMin.x, b.boundsMin.y, b.boundsMin.z,
              b.boundsMax.x, b.boundsMax.y, b.boundsMax.z, std::chrono::duration<double, std::milli>(t1 - t0).count());
  b.limitDepth = false;
  host::FreeObject(b.mesh);
  outcome = sylvek::BuildGeometry(state, nullptr);
  std::printf("limitDepth off: points=%lld polygons=%lld\n", (long long)b.pointCount, (long long)b.polygonCount);
  host::FreeObject(b.mesh);
}
