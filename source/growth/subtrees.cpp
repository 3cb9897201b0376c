// Subtrees of the walk.
#include "source/growth/subtrees.h"

namespace sylvek {

// Takes the shallowest depth not given up that recorded `wanted` subtrees, else the fullest, the
// shallower on a tie.
int32_t SubtreePlan::ChooseDepth(size_t wanted) const {
  int32_t best = 0;
  // Starting at 1 keeps a lone subtree from becoming the fallback, which then stays 0.
  size_t bestCount = 1;
  for (int32_t d = 1; d <= MAX_SUBTREE_DEPTH; ++d) {
    if (givenUp[d]) continue;
    const size_t count = recorded[d].size();
    if (count >= wanted) return d;
    if (count > bestCount) {
      best = d;
      bestCount = count;
    }
  }
  return best;
}

}  // namespace sylvek
