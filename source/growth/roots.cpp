// Root growth.
#include "source/growth/roots.h"

#include "source/growth/walk.h"

namespace sylvek {
namespace {

// Supplies the root-specific choices to the walk template, which is instantiated with this type
// for both whole roots and single subtrees. Settings and counters come from the root side of the
// state, while numbering starts at the branch counts. Those counts must therefore be complete
// before roots are written.
struct RootRules {
  using System = RootSystem;
  static constexpr TubeKind KIND = TubeKind::Root;
  static const System& Of(const GrowthState& s) { return s.input->root; }
  static SystemWork& Work(GrowthState& s) { return s.root; }
  static float Wobble(const GrowthState& s) { return s.input->variation.rootWobble; }
  static float Skip(const GrowthState& s) { return s.input->variation.rootSkip; }
  // The first level only carries the frame to where the first-order roots start.
  static bool Visible(const System& r, int32_t k) { return k >= r.segmentsPerLevel; }
  static bool IsFirstVisible(const System&, int32_t) { return false; }
  static int64_t PointBase(const GrowthState& s) { return s.branch.pointCount; }
  static int64_t PolygonBase(const GrowthState& s) { return s.branch.polygonCount; }
  static Vec3f Map(const System& r, Vec3f p) { return RootMapping(r, p); }

  // Keeps the level length at the boundaries up to k = S + 1.
  static float ContinuationLength(const System& r, const SegmentCall& call) {
    // With S = 4 the boundary at k = 3 keeps its length and k = 7 is the first to shorten; with S
    // = 2, k = 3 is still exempt and k = 5 is the first.
    const int32_t S = r.segmentsPerLevel;
    return (call.k + 1) % S == 0 && call.k > S + 1 ? call.levelLength * r.lengthRatio
                                                   : call.levelLength;
  }

  static ChildStart Child(const GrowthState& s, const SegmentCall& call, int32_t i) {
    const RootSystem& r = s.input->root;
    const VariationAmounts& var = s.input->variation;
    const int32_t S = r.segmentsPerLevel;
    // Depends on the child number alone, so tilt variation repeats from fork to fork; the length
    // variation below also shifts with k.
    const float v = Variation(s.variation, i);
    // The fork at the end of the hidden level takes exactly the first tilt.
    const float tilt =
        call.k + 1 == S ? r.firstTilt : walk::VariedAngle(r.tilt, var.rootTiltVariation, v);
    const double twistVariation = static_cast<double>(var.rootTwistVariation) * walk::PI *
                                  static_cast<double>(v) / (static_cast<double>(r.children) + 2.0);
    const float twist = walk::ForkTwist(call.k, S, r.twist, i, r.children, twistVariation);
    const float varied =
        1.0f + var.rootLengthVariation * Variation(s.variation, int64_t{call.k} + i);
    // Forks up to k = S start at full scale. Later ones shrink: level length 10, child scale 0.5
    // and ratio 0.8 give 4 before variation.
    if (call.k < S + 1) return {tilt, twist, call.levelLength * varied, 1.0f};
    return {tilt, twist, r.childScale * call.levelLength * r.lengthRatio * varied, r.childScale};
  }

  static void Leaves(GrowthState&, Pass, const SegmentCall&) {}
};

}  // namespace

// Negating both x and y is a half turn about z, not a mirror, so polygon winding survives. With
// length 10 and offset 1, y = 10 lands at 1 and y = 12 at -1.
Vec3f RootMapping(const RootSystem& root, Vec3f p) {
  return {-p.x, (root.length - p.y) + root.offset, p.z};
}

void GrowRoot(GrowthState& state, Pass pass, const GrowthCall& call, SubtreePlan* plan) {
  RunWalk<RootRules>(state, pass, call, plan);
}

void FillRootSubtree(GrowthState& state, SubtreeTask& task) {
  // Storage for the subtree's base ring, local so that each call has its own; it must outlive the
  // walk.
  Vec3f startRing[RING_CAPACITY];
  RunWalk<RootRules>(state, Pass::Fill, {task.call, startRing});
}

}  // namespace sylvek
