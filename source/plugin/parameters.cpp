// The generator's parameters.
#include "source/plugin/parameters.h"

#include <algorithm>
#include <cmath>

namespace sylvek {
namespace {

// The float nearest the double read, as the records hold single precision.
float ReadFloat(const host::ParameterContainer& c, int32_t id, double fallback) {
  return static_cast<float>(c.GetFloat(id, fallback));
}

// A length below 1e-5 would make a zero-length path; it loads as 1e-5.
float ReadLength(const host::ParameterContainer& c, int32_t id, double fallback) {
  const float length = ReadFloat(c, id, fallback);
  return length < 1e-5f ? 1e-5f : length;
}

// value × 100 in double, truncated toward zero; saturated so no value is undefined.
int32_t ReadPercentOfFloat(const host::ParameterContainer& c, int32_t id, double fallback) {
  const double scaled = c.GetFloat(id, fallback) * 100.0;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

void LoadBranch(const host::ParameterContainer& c, BranchSystem& b) {
  b.levels = c.GetInt32(BRANCH_LEVELS, b.levels);
  b.maxDepth = c.GetInt32(BRANCH_MAX_DEPTH, 16);
  b.children = c.GetInt32(BRANCH_CHILDREN, 3);
  b.tilt = ReadFloat(c, BRANCH_TILT, 0.5759586531581287);
  b.twist = ReadFloat(c, BRANCH_TWIST, 0.17453292519943295);
  b.lengthRatio = ReadFloat(c, BRANCH_LENGTH_RATIO, 0.71);
  b.childScale = ReadFloat(c, BRANCH_CHILD_SCALE, 0.64);
  b.length = ReadLength(c, BRANCH_LENGTH, 500);
  b.radius = ReadFloat(c, BRANCH_RADIUS, 45);
  b.minRadius = ReadFloat(c, BRANCH_MIN_RADIUS, 0);
  b.sides = c.GetInt32(BRANCH_SIDES, 16);
  b.segmentsPerLevel = c.GetInt32(BRANCH_SEGMENTS, 4);
  b.bendX = ReadFloat(c, BRANCH_BEND_X, 0.06981317007977318);
  b.bendZ = ReadFloat(c, BRANCH_BEND_Z, 0.06981317007977318);
  b.leafRatio = c.GetInt32(LEAF_RATIO, 100);
  b.gravity = ReadFloat(c, BRANCH_GRAVITY, 0.04);
  b.leafAlign = ReadPercentOfFloat(c, LEAF_ALIGN, 0);
  b.limitDepth = c.GetBool(BRANCH_LIMIT_DEPTH, true);
  b.outputMesh = c.GetBool(OUTPUT_MESH, true);
  b.outputLeaves = c.GetBool(OUTPUT_LEAVES, true);
  b.bareLevels = c.GetInt32(BRANCH_BARE_LEVELS, 0);
  b.leafRoll = ReadFloat(c, LEAF_ROLL, 0);
  b.leafPitch = ReadFloat(c, LEAF_PITCH, 0);
  b.leafSegments = c.GetInt32(LEAF_SEGMENTS, 0);
  b.leafSpin = ReadFloat(c, LEAF_SPIN, 0);
  b.leafScaleGradient = c.GetInt32(LEAF_SCALE_GRADIENT, 0);
  b.leafCount = c.GetInt32(LEAF_COUNT, 1);
}

void LoadRoot(const host::ParameterContainer& c, RootSystem& r) {
  r.length = ReadLength(c, ROOT_LENGTH, 500);
  r.radius = ReadFloat(c, ROOT_RADIUS, 45);
  r.levels = c.GetInt32(ROOT_LEVELS, 4);
  r.children = c.GetInt32(ROOT_CHILDREN, 3);
  r.tilt = ReadFloat(c, ROOT_TILT, 0.5759586531581287);
  r.twist = ReadFloat(c, ROOT_TWIST, 0.17453292519943295);
  r.lengthRatio = ReadFloat(c, ROOT_LENGTH_RATIO, 0.71);
  r.childScale = ReadFloat(c, ROOT_CHILD_SCALE, 0.64);
  r.firstTilt = ReadFloat(c, ROOT_FIRST_TILT, 0.5759586531581287);
  r.segmentsPerLevel = c.GetInt32(ROOT_SEGMENTS, 4);
  r.bendX = ReadFloat(c, ROOT_BEND_X, 0.06981317007977318);
  r.bendZ = ReadFloat(c, ROOT_BEND_Z, 0.06981317007977318);
  // Roots grow up in growth space and are turned over by the root mapping.
  r.gravity = -ReadFloat(c, ROOT_GRAVITY, 0.04);
  r.bareLevels = c.GetInt32(ROOT_BARE_LEVELS, 0);
  r.maxDepth = c.GetInt32(ROOT_MAX_DEPTH, 16);
  r.minRadius = ReadFloat(c, ROOT_MIN_RADIUS, 0);
  r.limitDepth = c.GetBool(ROOT_LIMIT_DEPTH, true);
  r.offset = ReadFloat(c, ROOT_OFFSET, 0);
  r.enabled = c.GetBool(ROOT_ENABLE, false);
}

void LoadVariation(const host::ParameterContainer& c, VariationAmounts& v) {
  v.branchWobble = ReadFloat(c, BRANCH_WOBBLE, 0.8);
  v.rootWobble = ReadFloat(c, ROOT_WOBBLE, 0);
  v.branchLengthVariation = ReadFloat(c, BRANCH_LENGTH_VARIATION, 0);
  v.branchTiltVariation = ReadFloat(c, BRANCH_TILT_VARIATION, 0);
  v.branchTwistVariation = ReadFloat(c, BRANCH_TWIST_VARIATION, 0);
  v.branchSkip = ReadFloat(c, BRANCH_SKIP, 0);
  v.leafRollVariation = ReadFloat(c, LEAF_ROLL_VARIATION, 0);
  v.leafPitchVariation = ReadFloat(c, LEAF_PITCH_VARIATION, 0);
  v.leafSkip = ReadFloat(c, LEAF_SKIP, 0);
  v.leafSpinVariation = ReadFloat(c, LEAF_SPIN_VARIATION, 0);
  v.rootLengthVariation = ReadFloat(c, ROOT_LENGTH_VARIATION, 0);
  v.rootTiltVariation = ReadFloat(c, ROOT_TILT_VARIATION, 0);
  v.rootTwistVariation = ReadFloat(c, ROOT_TWIST_VARIATION, 0);
  v.rootSkip = ReadFloat(c, ROOT_SKIP, 0);
}

}  // namespace

void WriteInitialValues(host::ParameterContainer& c) {
  c.SetInt32(BRANCH_LEVELS, 4);
  c.SetInt32(BRANCH_MAX_DEPTH, 16);
  c.SetInt32(BRANCH_CHILDREN, 3);
  c.SetFloat(BRANCH_TILT, 0.7330382858376184);
  c.SetFloat(BRANCH_TWIST, 0.4363323129985824);
  c.SetFloat(BRANCH_LENGTH_RATIO, 0.7);
  c.SetFloat(BRANCH_CHILD_SCALE, 0.8);
  c.SetFloat(BRANCH_LENGTH, 115);
  c.SetFloat(BRANCH_RADIUS, 10);
  c.SetFloat(BRANCH_MIN_RADIUS, 0);
  c.SetInt32(BRANCH_SIDES, 16);
  c.SetInt32(BRANCH_SEGMENTS, 4);
  c.SetFloat(BRANCH_BEND_X, 0.06981317007977318);
  c.SetFloat(BRANCH_BEND_Z, 0.06981317007977318);
  c.SetFloat(BRANCH_WOBBLE, 0.25);
  c.SetInt32(LEAF_RATIO, 100);
  c.SetFloat(BRANCH_GRAVITY, 0.04);
  c.SetFloat(LEAF_ALIGN, 0);
  c.SetBool(BRANCH_LIMIT_DEPTH, true);
  c.SetFloat(BRANCH_PARAM_1019, 1);
  c.SetBool(OUTPUT_MESH, true);
  c.SetBool(OUTPUT_LEAVES, true);
  c.SetInt32(BRANCH_BARE_LEVELS, 0);
  c.SetFloat(LEAF_ROLL, 0);
  c.SetFloat(LEAF_PITCH, 0);
  c.SetInt32(LEAF_SEGMENTS, 0);
  c.SetFloat(LEAF_SPIN, 0);
  c.SetInt32(LEAF_COUNT, 1);

  c.SetFloat(ROOT_LENGTH, 59);
  c.SetFloat(ROOT_RADIUS, 10);
  c.SetInt32(ROOT_LEVELS, 4);
  c.SetInt32(ROOT_CHILDREN, 5);
  c.SetFloat(ROOT_TILT, 0.6108652381980153);
  c.SetFloat(ROOT_TWIST, 0);
  c.SetFloat(ROOT_LENGTH_RATIO, 0.73);
  c.SetFloat(ROOT_CHILD_SCALE, 1);
  c.SetFloat(ROOT_FIRST_TILT, 1.48352986419518);
  c.SetInt32(ROOT_SEGMENTS, 7);
  c.SetFloat(ROOT_BEND_X, 0);
  c.SetFloat(ROOT_BEND_Z, 0);
  c.SetFloat(ROOT_GRAVITY, 0.04);
  c.SetFloat(ROOT_WOBBLE, 0.15);
  c.SetInt32(ROOT_BARE_LEVELS, 0);
  c.SetInt32(ROOT_MAX_DEPTH, 16);
  c.SetFloat(ROOT_MIN_RADIUS, 0);
  c.SetBool(ROOT_LIMIT_DEPTH, false);
  c.SetFloat(ROOT_OFFSET, 0);
  c.SetBool(ROOT_ENABLE, false);

  c.SetFloat(BRANCH_LENGTH_VARIATION, 0.1);
  c.SetFloat(BRANCH_TILT_VARIATION, 0.02);
  c.SetFloat(BRANCH_TWIST_VARIATION, 0.02);
  c.SetFloat(BRANCH_SKIP, 0);
  c.SetFloat(LEAF_ROLL_VARIATION, 0.1);
  c.SetFloat(LEAF_PITCH_VARIATION, 0.1);
  c.SetFloat(LEAF_SKIP, 0);
  c.SetFloat(LEAF_SPIN_VARIATION, 0.1);
  c.SetFloat(ROOT_LENGTH_VARIATION, 0.1);
  c.SetFloat(ROOT_TILT_VARIATION, 0.02);
  c.SetFloat(ROOT_TWIST_VARIATION, 0.02);
  c.SetFloat(ROOT_SKIP, 0);
}

void LoadParameters(const host::ParameterContainer& container, BuildInput& state) {
  LoadBranch(container, state.branch);
  LoadRoot(container, state.root);
  LoadVariation(container, state.variation);
}

void ClampLeafSegments(host::ParameterContainer& container, BranchSystem& branch) {
  // In 64 bits and then bounded, so an oversized path cannot overflow; such paths are refused
  // by the build anyway.
  const int64_t bound64 = int64_t{branch.levels} * branch.segmentsPerLevel - 1;
  const auto bound = static_cast<int32_t>(std::clamp<int64_t>(bound64, INT32_MIN, INT32_MAX));
  if (branch.leafSegments > bound) {
    branch.leafSegments = bound;
    container.SetInt32(LEAF_SEGMENTS, bound);
  }
}

bool IsParameterEnabled(const BuildInput& state, int32_t id) {
  switch (id) {
    case BRANCH_MAX_DEPTH:
    case BRANCH_BARE_LEVELS:
      return state.branch.limitDepth;
    case ROOT_BARE_LEVELS:
    case ROOT_MAX_DEPTH:
      return state.root.limitDepth;
    case LEAF_ROLL:
    case LEAF_SPIN:
    case LEAF_SCALE_GRADIENT:
      return state.branch.leafSegments != 0;
    default:
      return true;
  }
}

}  // namespace sylvek
