// Leaf placement.
#include "source/growth/leaves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/ids.h"
#include "host/operations.h"
#include "source/growth/frame_cache.h"
#include "source/growth/skeleton.h"
#include "source/growth/trig.h"
#include "source/growth/walk.h"

namespace sylvek {
namespace {

using walk::PI;

// amount·v·π (+ setting), in double, rounded once.
float VariedLeafAngle(float amount, float v, double setting) {
  return static_cast<float>(static_cast<double>(amount) * static_cast<double>(v) * PI + setting);
}

// Pitch about the branch's axis, roll about axis 0 and, below the tip, spin around the branch.
Frame LeafOrientation(const BuildInput& in, const VariationTable& table, int32_t k, int32_t j,
                      float spinStep, bool tip) {
  const BranchSystem& b = in.branch;
  const VariationAmounts& var = in.variation;
  const float v = Variation(table, int64_t{k} + j);
  Frame leaf;
  RotateAxes(leaf, Pair::ZX, VariedLeafAngle(var.leafPitchVariation, v, b.leafPitch));
  RotateAxes(leaf, Pair::ZY, VariedLeafAngle(var.leafRollVariation, v, tip ? 0.0 : b.leafRoll));
  if (!tip) {
    const float segmentSpin = VariedLeafAngle(
        var.leafSpinVariation, v,
        static_cast<double>(static_cast<float>(k)) * static_cast<double>(b.leafSpin));
    const float spin = segmentSpin + static_cast<float>(j) * spinStep;
    RotateFrame(leaf, static_cast<float>(PI / 2), spin);
  }
  return leaf;
}

// Turns axis 1 toward straight down (positive percent) or up (negative), keeping its heading.
void AlignLeaf(Frame& leaf, int32_t percent) {
  const Vec3f& l1 = leaf.axis[1];
  float heading = 0;
  if (!(std::fabs(l1.x) < 1e-7 && std::fabs(l1.z) < 1e-7)) heading = Atan2(l1.x, l1.z);
  RotateFrame(leaf, 0, heading);
  float fromUp = 0;
  if (!(std::fabs(l1.y) < 1e-7 && std::fabs(l1.z) < 1e-7)) fromUp = Atan2(l1.z, l1.y);
  const double q = static_cast<double>(percent) / 100.0;
  const double theta = static_cast<double>(fromUp);
  const auto turn = static_cast<float>(percent > 0 ? q * (theta - PI) : q * (-theta));
  RotateAxes(leaf, Pair::ZY, turn);
  RotateFrame(leaf, 0, -heading);
}

int32_t ChooseSlot(const BranchSystem& b, const VariationTable& table, int64_t counter) {
  if (b.leafRatio == 99) {
    return counter == int64_t{b.leafSegments} * b.leafCount ? 1 : 0;
  }
  const auto share = static_cast<float>(static_cast<double>(b.leafRatio) / 100.0);
  const float draw = (Variation(table, counter) + 1.0f) / 2.0f;
  return share <= draw ? 1 : 0;
}

// An instance scale, so double precision like every scale the host is given; only the factor
// f along the path is growth arithmetic, in single precision.
double LeafScale(const BranchSystem& b, int32_t k, int32_t choice) {
  if (b.leafScaleGradient == 0 || (b.leafRatio == 99 && choice == 1)) return 1;
  const int32_t N = b.levels * b.segmentsPerLevel;
  const float f = 1.0f - static_cast<float>(k) / static_cast<float>(N);
  const double p = static_cast<double>(std::llabs(int64_t{b.leafScaleGradient})) / 100.0;
  return b.leafScaleGradient < 0 ? p * f : p - p * f;
}

// Makes the instance of `source` through the host, in the host's order, and lists it; a host
// that cannot make one leaves the leaf out (false).
bool MakeInstance(host::BaseObject* source, std::vector<host::BaseObject*>& list, int32_t choice,
                  const Frame& leaf, const Vec3f& at, double s) {
  host::BaseObject* instance = host::AllocateInstanceObject();
  if (!instance) return false;
  instance->SetReferenceObject(source);
  instance->Data().SetInt32(host::INSTANCE_MODE, 1);
  instance->SetName(choice == 0 ? "Instance1" : "Instance2");
  auto widen = [](const Vec3f& v) { return host::Vector{v.x, v.y, v.z}; };
  instance->SetMatrix({{0, 0, 0}, widen(leaf.axis[0]), widen(leaf.axis[1]), widen(leaf.axis[2])});
  instance->SetPosition(widen(at));
  instance->SetScale({s, s, s});
  list.push_back(instance);
  return true;
}

// Notes the tube and segment of a leaf instance just made, beside it.
void RecordLeaf(Skeleton& skeleton, int32_t choice, const SegmentCall& call) {
  const Tube& tube = skeleton.tubes[static_cast<size_t>(call.tube)];
  skeleton.leaves[static_cast<size_t>(choice)].push_back({call.tube, call.k - tube.firstSegment});
}

}  // namespace

void PlaceLeaves(GrowthState& state, Pass pass, const SegmentCall& call) {
  const BuildInput& in = *state.input;
  const BranchSystem& b = in.branch;
  const bool countOnly = pass == Pass::Count;
  const int32_t N = b.levels * b.segmentsPerLevel;
  const int32_t k = call.k;
  if (int64_t{k} < int64_t{N} - b.leafSegments - 1 || b.leafCount <= 0) return;
  // Without sources filling makes nothing, and counting has already made the choices.
  if (!countOnly && !in.leafSources[0] && !in.leafSources[1]) return;
  const auto spinStep = static_cast<float>(2.0 * PI / static_cast<double>(b.leafCount));
  const bool tip = k == N - 1;
  for (int32_t j = 0; j < b.leafCount; ++j) {
    if (j >= 1 && !KeepTest(state.variation, int64_t{k} + j, in.variation.leafSkip)) continue;
    // The choice depends on the counter alone: counting leaves it to CountLeafChoices.
    if (countOnly) {
      ++state.leafCounter;
      continue;
    }
    const int32_t choice = ChooseSlot(b, state.variation, state.leafCounter);
    state.leafChoice = choice;
    ++state.leafCounter;
    host::BaseObject* source = in.leafSources[static_cast<size_t>(choice)];
    if (!source) continue;
    const int64_t firstLeafSegment = std::max<int64_t>(0, int64_t{N} - b.leafSegments - 1);
    PrepareFrameCache(state.leafFrames, firstLeafSegment, N - firstLeafSegment, b.leafCount);
    Frame leaf = CachedFrame(state.leafFrames, k, j, [&] {
      return LeafOrientation(in, state.variation, k, j, spinStep, tip);
    });
    ComposeFrame(leaf, call.frame);
    if (b.leafAlign != 0) AlignLeaf(leaf, b.leafAlign);
    if (MakeInstance(source, state.instances[static_cast<size_t>(choice)], choice, leaf, call.next,
                     LeafScale(b, k, choice)) &&
        state.skeleton) {
      RecordLeaf(*state.skeleton, choice, call);
    }
  }
}

void CountLeafChoices(GrowthState& state) {
  const BranchSystem& b = state.input->branch;
  const int64_t leaves = state.leafCounter;
  state.leavesPerSlot = {};
  if (leaves <= 0) return;
  if (b.leafRatio == 99) {
    const int64_t second = int64_t{b.leafSegments} * b.leafCount;
    state.leavesPerSlot[1] = second >= 0 && second < leaves ? 1 : 0;
  } else {
    // The choice repeats with the variation table, every 100 leaves.
    const int64_t period = static_cast<int64_t>(state.variation.size());
    for (int64_t c = 0; c < std::min(leaves, period); ++c) {
      const int64_t times = leaves / period + (c < leaves % period ? 1 : 0);
      state.leavesPerSlot[static_cast<size_t>(ChooseSlot(b, state.variation, c))] += times;
    }
  }
  state.leavesPerSlot[0] = leaves - state.leavesPerSlot[1];
  state.leafChoice = ChooseSlot(b, state.variation, leaves - 1);
}

}  // namespace sylvek
