// The one build state of the module, shared by every generator object, and its lock.
#pragma once

#include <array>
#include <mutex>

#include "source/growth/records.h"
#include "source/growth/skeleton.h"

namespace sylvek {

// What the module keeps of its most recent build, by any generator object: the settings, which
// the enabling query and the reading default of BRANCH_LEVELS read, and whether each leaf slot
// had a source, which the next cache check compares. Nothing of the output: the host owns that.
struct LastBuild {
  BuildInput input;  // its leaf sources and cancel flag are cleared once the build is done
  std::array<bool, 2> hadLeafSource{};
};

// Every generator object builds over these records, so a build by one object changes what the
// next cache check and enabling query of another see. `lock` serialises the builds of host
// threads; the engine itself takes no lock.
struct ModuleState {
  LastBuild last;
  // Asked for by the host (MSG_RECORD_SKELETON) and what the last build recorded, for the
  // host to copy (MSG_COPY_SKELETON). Module data, not the host's output.
  bool recordSkeleton = false;
  Skeleton skeleton;
  std::mutex lock;
};

ModuleState& TheModuleState();

}  // namespace sylvek
