// Branch growth.
#include "source/growth/branch.h"

#include "source/growth/leaves.h"
#include "source/growth/walk.h"

namespace sylvek {
namespace {

// Gives the walk template what is particular to branches: their settings and counters, and how a
// segment continues, forks and carries leaves. GrowBranch runs that walk from the call it is
// given, in either pass. FillBranchSubtree runs it again from a call set aside earlier, without a
// plan.
struct BranchRules {
  using System = BranchSystem;
  static constexpr TubeKind KIND = TubeKind::Branch;
  static const System& Of(const GrowthState& s) { return s.input->branch; }
  static SystemWork& Work(GrowthState& s) { return s.branch; }
  static float Wobble(const GrowthState& s) { return s.input->variation.branchWobble; }
  static float Skip(const GrowthState& s) { return s.input->variation.branchSkip; }
  static bool Visible(const System&, int32_t) { return true; }
  // The trunk's base ring is always emitted.
  static bool IsFirstVisible(const System&, int32_t k) { return k == 0; }
  // Branch geometry starts the mesh; root geometry follows the branch totals.
  static int64_t PointBase(const GrowthState&) { return 0; }
  static int64_t PolygonBase(const GrowthState&) { return 0; }
  static Vec3f Map(const System&, Vec3f p) { return p; }

  // A new level shortens by the length ratio.
  static float ContinuationLength(const System& b, const SegmentCall& call) {
    // With 4 segments per level, k = 3 ends a level, so length 10 at ratio 0.5 continues as 5.
    return (call.k + 1) % b.segmentsPerLevel == 0 ? call.levelLength * b.lengthRatio
                                                  : call.levelLength;
  }

  static ChildStart Child(const GrowthState& s, const SegmentCall& call, int32_t i) {
    const BranchSystem& b = s.input->branch;
    const VariationAmounts& var = s.input->variation;
    // Tilt and twist share this draw, which depends on i alone; the length's draw also shifts with
    // k.
    const float v = Variation(s.variation, i);
    const double twistVariation =
        static_cast<double>(var.branchTwistVariation) * walk::PI * static_cast<double>(v);
    const float length =
        b.childScale * call.levelLength * b.lengthRatio *
        (1.0f + var.branchLengthVariation * Variation(s.variation, int64_t{call.k} + i));
    return {walk::VariedAngle(b.tilt, var.branchTiltVariation, v),
            walk::ForkTwist(call.k, b.segmentsPerLevel, b.twist, i, b.children, twistVariation),
            length, b.childScale};
  }

  static void Leaves(GrowthState& s, Pass pass, const SegmentCall& call) {
    PlaceLeaves(s, pass, call);
  }
};

}  // namespace

void GrowBranch(GrowthState& state, Pass pass, const GrowthCall& call, SubtreePlan* plan) {
  RunWalk<BranchRules>(state, pass, call, plan);
}

// The counters in `state` must already hold the subtree's recorded start, because filling
// continues from them.
void FillBranchSubtree(GrowthState& state, SubtreeTask& task) {
  // On the stack, so threads filling side by side share no ring.
  Vec3f startRing[RING_CAPACITY];
  RunWalk<BranchRules>(state, Pass::Fill, {task.call, startRing});
}

}  // namespace sylvek
