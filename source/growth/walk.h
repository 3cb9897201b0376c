// The segment walk shared by branch and root growth: one call per segment, depth first, run on
// an explicit stack so that the deepest path needs no deep native stack.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "source/growth/count_memo.h"
#include "source/growth/frame.h"
#include "source/growth/frame_cache.h"
#include "source/growth/profile.h"
#include "source/growth/records.h"
#include "source/growth/skeleton.h"
#include "source/growth/subtrees.h"
#include "source/growth/trig.h"
#include "source/growth/uvw.h"
#include "source/growth/variation.h"

namespace sylvek {

// How a child of a fork starts.
struct ChildStart {
  float tilt;
  float twist;
  float length;
  float radiusFactor;
};

namespace walk {

constexpr double PI = std::numbers::pi;

inline Vec3f Along(const Vec3f& origin, float s, const Vec3f& axis) {
  return {origin.x + s * axis.x, origin.y + s * axis.y, origin.z + s * axis.z};
}

using Float4 = float __attribute__((vector_size(16)));

inline Float4 Load4(const float* values) {
  Float4 v;
  std::memcpy(&v, values, sizeof v);
  return v;
}

// Where a ring lies in its segment: point i is origin + (cos a_i·P·r [+ ox])·A0 + e·A1 +
// (sin a_i·P·r [+ oz])·A2, with a_i the ring's angle of point i.
struct RingPlacement {
  Vec3f origin;
  const Frame& frame;
  float profileRadius;  // P
  float radiusScale;    // r
  float advance = 0;    // e, along axis 1
  float offsetX = 0;    // ox
  float offsetZ = 0;    // oz
};

// The first n (≤ RING_CAPACITY) points of a ring placed `at`, adding the offsets only when
// `Offset`, with exactly the operations and order of that formula, four points at a time. The
// ring's entries up to the next multiple of four are written too.
template <bool Offset>
inline void RingInFrame(Vec3f* ring, int32_t n, const RingTrig& trig, const RingPlacement& at) {
  const Vec3f* A = at.frame.axis;
  const Vec3f& o = at.origin;
  const float P = at.profileRadius, r = at.radiusScale, e = at.advance;
  const float ex = e * A[1].x, ey = e * A[1].y, ez = e * A[1].z;
  for (int32_t i = 0; i < n; i += 4) {
    Float4 lx = Load4(trig.cos + i) * P * r;
    Float4 lz = Load4(trig.sin + i) * P * r;
    // Adding a zero offset is not nothing: it turns −0 into +0.
    if constexpr (Offset) {
      lx += at.offsetX;
      lz += at.offsetZ;
    }
    const Float4 x = ((o.x + lx * A[0].x) + ex) + lz * A[2].x;
    const Float4 y = ((o.y + lx * A[0].y) + ey) + lz * A[2].y;
    const Float4 z = ((o.z + lx * A[0].z) + ez) + lz * A[2].z;
    for (int32_t j = 0; j < 4; ++j) ring[i + j] = {x[j], y[j], z[j]};
  }
}

// The N-th part of the bends, turned by every segment: about x, then about z.
struct Bend {
  Turn aboutX;
  Turn aboutZ;
  Bend(float bendX, float bendZ, int32_t segments)
      : aboutX(bendX / static_cast<float>(segments)),
        aboutZ(bendZ / static_cast<float>(segments)) {}
  void Apply(Frame& frame) const {
    RotateAxes(frame, Pair::ZY, aboutX);
    RotateAxes(frame, Pair::XY, aboutZ);
  }
};

// Turns the growth axis toward −y for a positive gravity: by nothing when vertical, by
// gravity·π/2 when horizontal.
inline void ApplyGravity(Frame& frame, float gravity) {
  const Vec3f& a1 = frame.axis[1];
  const float t = 1.0f - std::fabs(a1.y);
  float heading = 0;
  if (!(std::fabs(a1.x) < 1e-7 && std::fabs(a1.z) < 1e-7)) heading = Atan2(a1.x, a1.z);
  RotateFrame(frame, 0, heading);
  const auto droop =
      static_cast<float>(static_cast<double>(t) * (-PI / 2) * static_cast<double>(gravity));
  RotateAxes(frame, Pair::ZY, droop);
  RotateFrame(frame, 0, -heading);
}

// The side count of a child: the parent's radius at the fork against the system's base
// radius, between 3 and the side setting. A quotient that is not finite gives 3.
inline int32_t ChildSides(float radiusScale, float profileRadius, int32_t sidesSetting,
                          float baseRadius) {
  const double m =
      static_cast<double>(radiusScale * profileRadius * static_cast<float>(sidesSetting)) * 4.0 /
      static_cast<double>(baseRadius);
  if (!std::isfinite(m)) return 3;
  const double truncated = std::trunc(m);
  const int32_t bounded =
      truncated >= static_cast<double>(sidesSetting)
          ? sidesSetting
          : (truncated <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(truncated));
  return std::max(3, std::min(sidesSetting, bounded));
}

// Whether the keep test keeps any child of the fork after segment k.
inline bool AnyKept(const VariationTable& table, int32_t k, float skip) {
  for (int32_t i = 1; i <= 100; ++i) {
    if (KeepTest(table, static_cast<int64_t>(k) + i, skip)) return true;
  }
  return false;
}

// (k + 1) / S · twist + 2π·i / children + variationTerm, in double, rounded once.
inline float ForkTwist(int32_t k, int32_t S, float twist, int32_t i, int32_t children,
                       double variationTerm) {
  const float levelsDone = static_cast<float>(k + 1) / static_cast<float>(S);
  return static_cast<float>(static_cast<double>(levelsDone) * static_cast<double>(twist) +
                            2.0 * PI * static_cast<double>(i) / static_cast<double>(children) +
                            variationTerm);
}

// setting + amount·π·v, in double, rounded once.
inline float VariedAngle(float setting, float amount, float v) {
  return static_cast<float>(static_cast<double>(setting) +
                            static_cast<double>(amount) * PI * static_cast<double>(v));
}

}  // namespace walk

// The walk over one system. `Rules` supplies what differs between branches and roots:
//   const System& Of(const GrowthState&); SystemWork& Work(GrowthState&);
//   float Wobble(const GrowthState&); float Skip(const GrowthState&);
//   bool Visible(const System&, k); bool IsFirstVisible(const System&, k);
//   int64_t PointBase / PolygonBase(const GrowthState&);
//   Vec3f Map(const System&, Vec3f); float ContinuationLength(const System&, call);
//   ChildStart Child(const GrowthState&, const SegmentCall&, i);
//   void Leaves(GrowthState&, Pass, const SegmentCall&); TubeKind KIND.
// `Records`: the walk also records the skeleton into state.skeleton (filling only).
template <typename Rules, bool Records = false>
class Walk {
 public:
  // With a plan, counting records subtrees and filling defers them (see subtrees.h).
  Walk(GrowthState& state, Pass pass, SubtreePlan* plan = nullptr)
      : state_(state),
        sys_(Rules::Of(state)),
        work_(Rules::Work(state)),
        pass_(pass),
        countOnly_(pass == Pass::Count),
        S_(sys_.segmentsPerLevel),
        N_(sys_.levels * S_),
        bend_(sys_.bendX, sys_.bendZ, N_),
        plan_(plan) {}

  void Run(const GrowthCall& first) {
    if (static_cast<int32_t>(state_.callStack.size()) < N_) state_.callStack.resize(N_);
    top_ = -1;
    // Every walk looks once at the start: a memo or a subtree may keep it short.
    if (CancelAsked()) return;
    Enter(first);
    for (uint32_t turn = 1; top_ >= 0; ++turn) {
      // A look at the flag now and then costs nothing next to the walk.
      if (turn % 4096 == 0 && CancelAsked()) return;
      Resume(state_.callStack[top_]);
    }
  }

 private:
  bool CancelAsked() {
    const std::atomic<bool>* cancel = state_.input->limits.cancel;
    if (!cancel || !cancel->load(std::memory_order_relaxed)) return false;
    state_.cancelled = true;
    return true;
  }

  bool Stops(int32_t depth, int32_t k) const {
    return k > N_ - 1 || (sys_.limitDepth && depth >= sys_.maxDepth);
  }

  PassCounters Counters() const {
    return {work_.pointCount, work_.polygonCount, state_.leafCounter, state_.segmentCalls};
  }

  void SetCounters(const PassCounters& c) {
    work_.pointCount = c.points;
    work_.polygonCount = c.polygons;
    state_.leafCounter = c.leaves;
    state_.segmentCalls = c.segmentCalls;
  }

  void AddCounters(const PassCounters& c) {
    work_.pointCount += c.points;
    work_.polygonCount += c.polygons;
    state_.leafCounter += c.leaves;
    state_.segmentCalls += c.segmentCalls;
  }

  // Counting may take a subtree from the memo when no subtree record lies inside it.
  bool Memoised(int32_t depth) const {
    return countOnly_ && (!plan_ || plan_->mode != SubtreePlan::Mode::Record || plan_->depth == 0 ||
                          depth >= plan_->depth);
  }

  CountKey KeyOf(const CallArguments& a) const {
    uint32_t bits;
    static_assert(sizeof bits == sizeof a.radiusScale);
    std::memcpy(&bits, &a.radiusScale, sizeof bits);
    // Without the depth limit the depth decides nothing a count sees.
    return {sys_.limitDepth ? a.depth : 0, a.k, a.sides, bits};
  }

  // Filling sets the call aside with its subtree's counters; true when it did.
  bool Defer(const CallArguments& a) {
    if (!plan_ || plan_->mode != SubtreePlan::Mode::Defer || a.childNumber == 0 ||
        a.depth != plan_->depth) {
      return false;
    }
    SubtreeTask task;
    task.call = a;
    task.subtree = plan_->recorded[plan_->nextRecord++];
    for (size_t s = 0; s < 2; ++s) task.instancesAt[s] = state_.instances[s].size();
    if constexpr (Records) task.skeleton.at = MarkOf(*state_.skeleton, state_.callStack[top_].tube);
    SetCounters(task.subtree.end);
    plan_->tasks.push_back(std::move(task));
    return true;
  }

  // Counting notes where a child call's subtree starts; its end is noted when it is done.
  int32_t Record(int32_t childNumber, int32_t depth) {
    if (!plan_ || plan_->mode != SubtreePlan::Mode::Record || childNumber == 0 ||
        depth != plan_->depth || plan_->givenUp) {
      return -1;
    }
    if (plan_->recorded.size() >= MAX_SUBTREES) {
      plan_->givenUp = true;
      plan_->recorded.clear();
      return -1;
    }
    plan_->recorded.push_back({Counters(), {}});
    return static_cast<int32_t>(plan_->recorded.size() - 1);
  }

  void EndRecord(int32_t record) {
    if (record >= 0 && !plan_->givenUp) {
      plan_->recorded[static_cast<size_t>(record)].end = Counters();
    }
  }

  void Pop() {
    const SegmentCall& call = state_.callStack[top_];
    EndRecord(call.record);
    if (Memoised(call.depth)) {
      const PassCounters now = Counters();
      const PassCounters& then = atEntry_[static_cast<size_t>(top_)];
      memo_.Insert(KeyOf(call), {now.points - then.points, now.polygons - then.polygons,
                                 now.leaves - then.leaves, now.segmentCalls - then.segmentCalls});
    }
    --top_;
  }

  void Enter(const GrowthCall& a) {
    if (Stops(a.depth, a.k)) return;
    if (Defer(a)) return;
    const int32_t record = Record(a.childNumber, a.depth);
    if (Memoised(a.depth)) {
      if (const PassCounters* known = memo_.Find(KeyOf(a))) {
        AddCounters(*known);
        EndRecord(record);
        return;
      }
      if (atEntry_.size() < state_.callStack.size()) atEntry_.resize(state_.callStack.size());
      atEntry_[static_cast<size_t>(top_ + 1)] = Counters();
    }
    ++state_.segmentCalls;
    SegmentCall& call = state_.callStack[++top_];
    static_cast<GrowthCall&>(call) = a;
    call.record = record;
    call.nextChild = 1;
    call.stage = SegmentCall::Stage::Continue;
    GrowSegment(call);
  }

  // Continuation first, then the forks, one pushed call at a time.
  void Resume(SegmentCall& call) {
    const int32_t k = call.k;
    switch (call.stage) {
      case SegmentCall::Stage::Continue:
        call.stage = SegmentCall::Stage::AfterContinuation;
        if (sys_.limitDepth || k % S_ != S_ - 1) {
          Enter({{call.frame, call.next, Rules::ContinuationLength(sys_, call), call.radiusScale,
                  call.sides, 0, call.depth, k + 1},
                 call.endRing});
        }
        return;
      case SegmentCall::Stage::AfterContinuation:
        if ((sys_.limitDepth && call.depth == 0 &&
             static_cast<int64_t>(k) < static_cast<int64_t>(sys_.bareLevels) * S_) ||
            (k + 1) % S_ != 0 || Stops(call.depth + 1, k + 1)) {
          Pop();
          return;
        }
        call.stage = SegmentCall::Stage::Fork;
        [[fallthrough]];
      case SegmentCall::Stage::Fork:
        // The keep test repeats every 100 children: when none of the first 100 is kept, none
        // is, and a huge children setting must not cost a turn per child.
        if (call.nextChild == 1 && sys_.children > 100 &&
            !walk::AnyKept(state_.variation, k, Rules::Skip(state_))) {
          Pop();
          return;
        }
        while (call.nextChild <= sys_.children) {
          const auto i = static_cast<int32_t>(call.nextChild++);
          if (!KeepTest(state_.variation, static_cast<int64_t>(k) + i, Rules::Skip(state_)))
            continue;
          EnterChild(call, i);
          return;
        }
        Pop();
        return;
    }
  }

  void EnterChild(SegmentCall& call, int32_t i) {
    const int32_t childSides = walk::ChildSides(call.radiusScale, work_.radiusProfile[call.k],
                                                state_.input->branch.sides, sys_.radius);
    const ChildStart child = Rules::Child(state_, call, i);
    Frame childFrame;
    if (!countOnly_) {
      childFrame = ChildTurn(call.k, i, child);
      ComposeFrame(childFrame, call.frame);
    }
    Enter({{childFrame, call.next, child.length, child.radiusFactor * call.radiusScale, childSides,
            i, call.depth + 1, call.k + 1},
           call.endRing});
  }

  // A child's turn away from its parent depends on the fork's segment and the child's number
  // alone, so a filling pass computes each once.
  Frame ChildTurn(int32_t k, int32_t i, const ChildStart& child) {
    PrepareFrameCache(work_.childTurns, 0, N_, sys_.children);
    return CachedFrame(work_.childTurns, k, i - 1, [&] {
      Frame turn;
      RotateFrame(turn, child.tilt, child.twist);
      return turn;
    });
  }

  // Steps of one segment: child start ring, bend, gravity, wobble, end ring, emission, leaves.
  // No decision depends on geometry, so counting skips it.
  void GrowSegment(SegmentCall& call) {
    if (!countOnly_) BuildSegmentGeometry(call);
    if (Rules::Visible(sys_, call.k)) {
      const Emission emitted = EmitSegment(call);
      if constexpr (Records) RecordSegment(call, emitted);
    } else if constexpr (Records) {
      call.tube = -1;
    }
    Rules::Leaves(state_, pass_, call);
  }

  // The wobble of segment k's end ring across the growth axis: none at a level's end.
  struct Offsets {
    float x = 0;
    float z = 0;
  };
  Offsets WobbleOf(int32_t k) const {
    Offsets o;
    if ((k + 1) % S_ != 0) {
      o.x = sys_.radius * Variation(state_.variation, k) * Rules::Wobble(state_);
      o.z = sys_.radius * Variation(state_.variation, k + 1) * Rules::Wobble(state_);
    }
    return o;
  }

  void BuildSegmentGeometry(SegmentCall& call) {
    const int32_t k = call.k;
    const int32_t n = call.sides;
    const float r = call.radiusScale;
    const float* P = work_.radiusProfile.data();
    const RingTrig& trig = RingTrigOf(std::clamp(n, 0, RING_CAPACITY));
    Frame& frame = call.frame;

    if (call.childNumber != 0 && n > 0) {
      walk::RingInFrame<false>(call.startRing, n, trig, {call.origin, frame, P[k], r});
    }
    bend_.Apply(frame);
    if (sys_.gravity != 0) walk::ApplyGravity(frame, sys_.gravity);

    const Offsets wobble = WobbleOf(k);
    const float e = call.levelLength / static_cast<float>(S_);
    walk::RingInFrame<true>(call.endRing, n, trig,
                            {call.origin, frame, P[k + 1], r, e, wobble.x, wobble.z});
    call.next = walk::Along(call.origin, e, frame.axis[1]);
  }

  // What a visible segment emitted.
  struct Emission {
    bool startRing;
    bool quadrangles;
    bool endRing;
  };

  Emission EmitSegment(const SegmentCall& call) {
    const int32_t k = call.k;
    const int32_t n = call.sides;
    const float r = call.radiusScale;
    const float* P = work_.radiusProfile.data();
    const bool startEmitted = Rules::IsFirstVisible(sys_, k) || r * P[k - 1] >= sys_.minRadius;
    if (startEmitted) EmitRing(call.startRing, n);
    const bool thickEnough = r * P[k] >= sys_.minRadius;
    // A start ring that was not emitted (a rising profile) has no points to join.
    const bool quadrangles = thickEnough && startEmitted && n > 0;
    if (quadrangles) EmitQuadrangles(k, n);
    const bool endsTube = sys_.limitDepth ? k == N_ - 1 : k % S_ == S_ - 1;
    const bool endEmitted = thickEnough && endsTube;
    if (endEmitted) EmitRing(call.endRing, n);
    return {startEmitted, quadrangles, endEmitted};
  }

  // The skeleton's part of a visible segment, after its emission (so that the emission's code
  // stays what it is without the skeleton): its tube and its rings.
  void RecordSegment(SegmentCall& call, Emission emitted) {
    const int32_t n = std::max(call.sides, 0);
    const int64_t points = (int64_t{emitted.startRing} + int64_t{emitted.endRing}) * n;
    Tube& tube =
        JoinTube(call, Rules::PointBase(state_) + work_.pointCount - points,
                 Rules::PolygonBase(state_) + work_.polygonCount - (emitted.quadrangles ? n : 0));
    if (n == 0) return;
    const float* P = work_.radiusProfile.data();
    if (emitted.startRing) AddRing(tube, call, StartCentre(call), P[call.k], call.k);
    if (emitted.endRing) AddRing(tube, call, EndCentre(call), P[call.k + 1], call.k + 1);
  }

  // The call's tube: its predecessor's when it continues a visible one, else a new tube (at
  // these mesh offsets) that hangs from the tube of the call that forked it.
  Tube& JoinTube(SegmentCall& call, int64_t firstPoint, int64_t firstPolygon) {
    std::vector<Tube>& tubes = state_.skeleton->tubes;
    const SegmentCall* before = top_ > 0 ? &state_.callStack[top_ - 1] : nullptr;
    if (call.childNumber == 0 && before && before->tube >= 0) {
      call.tube = before->tube;
    } else {
      call.tube = static_cast<int32_t>(tubes.size());
      Tube& tube = tubes.emplace_back();
      tube.parent = call.childNumber != 0 && before ? before->tube : -1;
      tube.depth = call.depth;
      tube.kind = Rules::KIND;
      tube.sides = call.sides;
      tube.firstSegment = call.k;
      tube.firstPoint = static_cast<int32_t>(firstPoint);
      tube.firstPolygon = static_cast<int32_t>(firstPolygon);
      tube.firstRing = static_cast<int32_t>(state_.skeleton->rings.size());
    }
    Tube& tube = tubes[static_cast<size_t>(call.tube)];
    ++tube.segmentCount;
    return tube;
  }

  // Notes a ring emitted at path index `at` (its segment's start k or end k + 1).
  void AddRing(Tube& tube, const SegmentCall& call, const Vec3f& centre, float profileRadius,
               int32_t at) {
    state_.skeleton->rings.push_back(
        {Rules::Map(sys_, centre), profileRadius * call.radiusScale, at - tube.firstSegment});
    ++tube.ringCount;
  }

  // The end ring's formula at a zero cosine and sine: the point the ring is placed around.
  // `c` holds the frame bent by its segment.
  Vec3f EndCentre(const SegmentCall& c) const {
    const Offsets wobble = WobbleOf(c.k);
    const float e = c.levelLength / static_cast<float>(S_);
    const Vec3f* A = c.frame.axis;
    const Vec3f& o = c.origin;
    return {((o.x + wobble.x * A[0].x) + e * A[1].x) + wobble.z * A[2].x,
            ((o.y + wobble.x * A[0].y) + e * A[1].y) + wobble.z * A[2].y,
            ((o.z + wobble.x * A[0].z) + e * A[1].z) + wobble.z * A[2].z};
  }

  // A child's start ring lies around its origin, a continuation's is its predecessor's end
  // ring, and the first call's is the first ring, around the origin.
  Vec3f StartCentre(const SegmentCall& call) const {
    if (call.childNumber != 0 || top_ == 0) return call.origin;
    return EndCentre(state_.callStack[top_ - 1]);
  }

  void EmitRing(const Vec3f* ring, int32_t n) {
    if (n <= 0) return;
    if (!countOnly_) {
      host::Vector* out = state_.mesh.points + Rules::PointBase(state_) + work_.pointCount;
      for (int32_t i = 0; i < n; ++i) {
        const Vec3f p = Rules::Map(sys_, ring[i]);
        out[i] = {p.x, p.y, p.z};
      }
    }
    work_.pointCount += n;
  }

  void EmitQuadrangles(int32_t k, int32_t n) {
    if (!countOnly_) {
      const int64_t s = Rules::PointBase(state_) + work_.pointCount - n;
      const int64_t first = Rules::PolygonBase(state_) + work_.polygonCount;
      const SegmentV v = SegmentTextureV(k, S_);
      const QuadrangleU* u = RingUOf(n);
      for (int32_t i = 0; i < n; ++i) {
        const int32_t j = i + 1 == n ? 0 : i + 1;
        state_.mesh.polygons[first + i] = {
            static_cast<int32_t>(s + i), static_cast<int32_t>(s + n + i),
            static_cast<int32_t>(s + n + j), static_cast<int32_t>(s + j)};
        host::SetUVW(state_.mesh.uvw, static_cast<int32_t>(first + i), QuadrangleUVW(u[i], v));
      }
    }
    work_.polygonCount += n;
  }

  GrowthState& state_;
  const typename Rules::System& sys_;
  SystemWork& work_;
  Pass pass_;
  bool countOnly_;
  int32_t S_;
  int32_t N_;
  walk::Bend bend_;
  int32_t top_ = -1;
  SubtreePlan* plan_;
  CountMemo memo_;
  std::vector<PassCounters> atEntry_;  // the counters as each call on the stack began
};

// Runs the walk of `Rules` from `first`, recording the skeleton when filling into one.
template <typename Rules>
void RunWalk(GrowthState& state, Pass pass, const GrowthCall& first, SubtreePlan* plan = nullptr) {
  if (pass == Pass::Fill && state.skeleton) {
    Walk<Rules, true>(state, pass, plan).Run(first);
  } else {
    Walk<Rules>(state, pass, plan).Run(first);
  }
}

}  // namespace sylvek
