// Branch growth.
#include "source/growth/branch.h"

#include "source/growth/leaves.h"
#include "source/growth/walk.h"

namespace sylvek {
namespace {

struct BranchRules {
  using System = BranchSystem;
  static System& Of(GrowthState& s) { return s.branch; }
  static float Wobble(const GrowthState& s) { return s.variation.branchWobble; }
  static float Skip(const GrowthState& s) { return s.variation.branchSkip; }
  static bool Visible(const System&, int32_t) { return true; }
  // The trunk's base ring is always emitted.
  static bool IsFirstVisible(const System&, int32_t k) { return k == 0; }
  static int64_t PointBase(const GrowthState&) { return 0; }
  static int64_t PolygonBase(const GrowthState&) { return 0; }
  static Vec3f Map(const System&, Vec3f p) { return p; }

  // A new level shortens by the length ratio.
  static float ContinuationLength(const System& b, const SegmentCall& call) {
    return (call.k + 1) % b.segmentsPerLevel == 0 ? call.levelLength * b.lengthRatio
                                                  : call.levelLength;
  }

  static ChildStart Child(const GrowthState& s, const SegmentCall& call, int32_t i) {
    const BranchSystem& b = s.branch;
    const VariationAmounts& var = s.variation;
    const float v = Variation(i);
    const double twistVariation =
        static_cast<double>(var.branchTwistVariation) * walk::PI * static_cast<double>(v);
    const float length = b.childScale * call.levelLength * b.lengthRatio *
                         (1.0f + var.branchLengthVariation * Variation(int64_t{call.k} + i));
    return {walk::VariedAngle(b.tilt, var.branchTiltVariation, v),
            walk::ForkTwist(call.k, b.segmentsPerLevel, b.twist, i, b.children, twistVariation),
            length, b.childScale};
  }

  static void Leaves(GrowthState& s, bool countOnly, const SegmentCall& call) {
    PlaceLeaves(s, countOnly, call);
  }
};

}  // namespace

void GrowBranch(GrowthState& state, bool countOnly, const Frame& frame, Vec3f origin,
                float levelLength, float radiusScale, int32_t sides, int32_t childNumber,
                Vec3f* startRing, int32_t depth, int32_t segmentIndex, SubtreePlan* plan) {
  Walk<BranchRules>(state, countOnly, plan)
      .Run({frame, origin, levelLength, radiusScale, sides, childNumber, depth, segmentIndex},
           startRing);
}

void FillBranchSubtree(GrowthState& state, SubtreeTask& task) {
  Vec3f startRing[RING_CAPACITY];
  Walk<BranchRules>(state, false).Run(task.call, startRing);
}

}  // namespace sylvek
