// The skeleton: the branch structure the filling pass walked, tube by tube, and the tube and
// segment each leaf instance grew on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "source/growth/records.h"

namespace sylvek {

enum class TubeKind : uint8_t { Branch, Root };

// One ring a tube emitted: the centre its points were placed around and the radius they were
// placed at, in the single precision of the walk and in the mesh's space (a root's centre
// went through the root mapping like its points). A wobbled ring's centre includes the wobble.
struct SkeletonRing {
  Vec3f centre;
  float radius = 0;  // profile radius × radius scale, rounded to float
  // Where the ring lies along its tube: b is the start of the tube's segment b, and
  // segmentCount the end of its last. Rings thinner than the minimum radius are not emitted,
  // so the boundaries of a tube's rings rise but may skip.
  int32_t boundary = 0;
  friend bool operator==(const SkeletonRing&, const SkeletonRing&) = default;
};

// One tube: a chain of segments of one depth, from its base ring to its end, as the walk
// emits them (a branch level, a whole path with the depth limit, a root). The hidden first
// level of the roots belongs to no tube. A tube's points, polygons and rings follow each other
// without a gap: ring r of the tube is points firstPoint + r·sides … + sides − 1.
struct Tube {
  int32_t parent = -1;  // the tube it forks from: −1 for the trunk and the first root tubes
  int32_t depth = 0;    // the walk's depth: 0 for the trunk
  TubeKind kind = TubeKind::Branch;
  int32_t sides = 0;
  int32_t firstSegment = 0;  // the path index k of the tube's first segment
  int32_t segmentCount = 0;  // the segments the walk grew (emitted or too thin)
  int32_t firstPoint = 0;    // in the mesh; where its points would be when it emitted none
  int32_t firstPolygon = 0;  // in the mesh
  int32_t firstRing = 0;     // in Skeleton::rings
  int32_t ringCount = 0;     // rings emitted: its points are ringCount × sides
  friend bool operator==(const Tube&, const Tube&) = default;
};

// A leaf instance: the tube and the segment (index within the tube, 0 for its first) it grew
// on; it sits at that segment's end on the axis. In a tube that emitted all its rings, segment
// s runs from ring s to ring s + 1.
struct LeafOnTube {
  int32_t tube = 0;
  int32_t segment = 0;
  friend bool operator==(const LeafOnTube&, const LeafOnTube&) = default;
};

// What a build records when its input asks for the skeleton: tubes in the order the walk
// starts them (branches, then roots), rings in emission order (each tube's rings together),
// and per leaf slot one entry for each instance, in the order of the instances.
struct Skeleton {
  std::vector<Tube> tubes;
  std::vector<SkeletonRing> rings;
  std::array<std::vector<LeafOnTube>, 2> leaves;
  friend bool operator==(const Skeleton&, const Skeleton&) = default;

  void Clear() {
    tubes.clear();
    rings.clear();
    for (std::vector<LeafOnTube>& list : leaves) list.clear();
  }
};

// Where a piece recorded apart (a subtree filled on another thread) goes in the skeleton of
// the walk that set it aside: the sizes of that skeleton then, and the tube the piece's first
// tube forks from.
struct SkeletonMark {
  int32_t tubes = 0;
  int32_t rings = 0;
  std::array<int32_t, 2> leaves{};
  int32_t parent = -1;
};

inline SkeletonMark MarkOf(const Skeleton& skeleton, int32_t parent) {
  return {static_cast<int32_t>(skeleton.tubes.size()),
          static_cast<int32_t>(skeleton.rings.size()),
          {static_cast<int32_t>(skeleton.leaves[0].size()),
           static_cast<int32_t>(skeleton.leaves[1].size())},
          parent};
}

// A subtree's skeleton with its tube, ring and parent indices its own (its first tube's parent
// −1), and where it goes.
struct SkeletonPiece {
  SkeletonMark at;
  Skeleton skeleton;
};

// Puts each piece where the serial walk would have recorded it and renumbers tubes, rings and
// parents to match; the points and polygons are the mesh's already. `pieces` are in the order
// they were set aside (their marks never fall).
void JoinSkeleton(Skeleton& walk, const std::vector<const SkeletonPiece*>& pieces);

}  // namespace sylvek
