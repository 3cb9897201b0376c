// The one build state of the module.
#include "source/plugin/module_state.h"

namespace sylvek {

ModuleState& TheModuleState() {
  static ModuleState state;
  return state;
}

}  // namespace sylvek
