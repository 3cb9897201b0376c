// Joining the skeletons of subtrees filled apart into the skeleton of the walk.
#include "source/growth/skeleton.h"

#include <cassert>
#include <cstddef>

namespace sylvek {
namespace {

template <typename T>
void Append(std::vector<T>& to, const std::vector<T>& from, size_t begin, size_t end) {
  to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(begin),
            from.begin() + static_cast<std::ptrdiff_t>(end));
}

// The walk's tubes [from, to) behind what `out` holds, with parents and rings renumbered;
// `moved` learns each one's new index.
void MoveWalkTubes(const Skeleton& walk, size_t from, size_t to, int32_t ringShift,
                   std::vector<int32_t>& moved, Skeleton& out) {
  for (size_t t = from; t < to; ++t) {
    Tube tube = walk.tubes[t];
    // A parent starts before its children, so it has moved already.
    if (tube.parent >= 0) tube.parent = moved[static_cast<size_t>(tube.parent)];
    tube.firstRing += ringShift;
    moved[t] = static_cast<int32_t>(out.tubes.size());
    out.tubes.push_back(tube);
  }
}

// A piece's tubes behind what `out` holds; its first tube hangs from the walk's tube `parent`.
void MovePieceTubes(const SkeletonPiece& piece, int32_t parent, Skeleton& out) {
  const auto tubeBase = static_cast<int32_t>(out.tubes.size());
  const auto ringBase = static_cast<int32_t>(out.rings.size());
  for (Tube tube : piece.skeleton.tubes) {
    tube.parent = tube.parent >= 0 ? tube.parent + tubeBase : parent;
    tube.firstRing += ringBase;
    out.tubes.push_back(tube);
  }
  Append(out.rings, piece.skeleton.rings, 0, piece.skeleton.rings.size());
}

// The leaves of one slot in walk order, pointing at the renumbered tubes.
void JoinLeaves(const Skeleton& walk, const std::vector<const SkeletonPiece*>& pieces,
                const std::vector<int32_t>& moved, const std::vector<int32_t>& pieceBases,
                size_t slot, Skeleton& out) {
  const std::vector<LeafOnTube>& own = walk.leaves[slot];
  std::vector<LeafOnTube>& joined = out.leaves[slot];
  size_t taken = 0;
  auto takeOwn = [&](size_t end) {
    for (; taken < end; ++taken) {
      joined.push_back({moved[static_cast<size_t>(own[taken].tube)], own[taken].segment});
    }
  };
  for (size_t p = 0; p < pieces.size(); ++p) {
    takeOwn(static_cast<size_t>(pieces[p]->at.leaves[slot]));
    for (LeafOnTube leaf : pieces[p]->skeleton.leaves[slot]) {
      joined.push_back({leaf.tube + pieceBases[p], leaf.segment});
    }
  }
  takeOwn(own.size());
}

}  // namespace

void JoinSkeleton(Skeleton& walk, const std::vector<const SkeletonPiece*>& pieces) {
  if (pieces.empty()) return;
  Skeleton out;
  size_t tubes = walk.tubes.size(), rings = walk.rings.size();
  std::array<size_t, 2> leaves{walk.leaves[0].size(), walk.leaves[1].size()};
  for (const SkeletonPiece* piece : pieces) {
    tubes += piece->skeleton.tubes.size();
    rings += piece->skeleton.rings.size();
    for (size_t s = 0; s < 2; ++s) leaves[s] += piece->skeleton.leaves[s].size();
  }
  out.tubes.reserve(tubes);
  out.rings.reserve(rings);
  for (size_t s = 0; s < 2; ++s) out.leaves[s].reserve(leaves[s]);

  std::vector<int32_t> moved(walk.tubes.size());
  std::vector<int32_t> pieceBases(pieces.size());
  size_t tubesTaken = 0, ringsTaken = 0;
  for (size_t p = 0; p < pieces.size(); ++p) {
    const SkeletonMark& at = pieces[p]->at;
    assert(static_cast<size_t>(at.tubes) >= tubesTaken && at.parent < at.tubes);
    const auto ringShift = static_cast<int32_t>(out.rings.size() - ringsTaken);
    MoveWalkTubes(walk, tubesTaken, static_cast<size_t>(at.tubes), ringShift, moved, out);
    Append(out.rings, walk.rings, ringsTaken, static_cast<size_t>(at.rings));
    tubesTaken = static_cast<size_t>(at.tubes);
    ringsTaken = static_cast<size_t>(at.rings);
    pieceBases[p] = static_cast<int32_t>(out.tubes.size());
    MovePieceTubes(*pieces[p], at.parent >= 0 ? moved[static_cast<size_t>(at.parent)] : -1, out);
  }
  const auto ringShift = static_cast<int32_t>(out.rings.size() - ringsTaken);
  MoveWalkTubes(walk, tubesTaken, walk.tubes.size(), ringShift, moved, out);
  Append(out.rings, walk.rings, ringsTaken, walk.rings.size());
  for (size_t s = 0; s < 2; ++s) JoinLeaves(walk, pieces, moved, pieceBases, s, out);
  walk = std::move(out);
}

}  // namespace sylvek
