// The one build state of the module, shared by every generator object, and its lock.
#pragma once

#include <mutex>

#include "source/growth/driver.h"
#include "source/growth/records.h"

namespace sylvek {

// Every generator object builds over these records, so a build by one object changes what the
// next cache check and enabling query of another see. `lock` serialises the builds of host
// threads; the engine itself takes no lock.
struct ModuleState {
  GrowthState growth;
  BuildLimits limits;
  std::mutex lock;
};

ModuleState& TheModuleState();

}  // namespace sylvek
