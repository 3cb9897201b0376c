// The Python module's one host session.
#include "app/python/module_session.h"

#include <memory>

#include "app/python/module_folder.h"

namespace app {
namespace {

// Keeps the module's one session and its prefix in a function-local static. OpenModuleSession must
// succeed before ModuleSession() is called, since the pointer that it dereferences is null until
// then.
struct ModuleState {
  std::filesystem::path prefix;
  Session* session = nullptr;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

}  // namespace

bool OpenModuleSession(std::string* error) {
  ModuleState& state = State();
  state.prefix = ModulePrefix(error);
  if (state.prefix.empty()) return false;
  std::unique_ptr<Session> session = Session::Open(state.prefix / "lib/sylvek/plugins", error);
  if (!session) return false;
  // Given up by the unique_ptr and not deleted here, so references from ModuleSession() stay
  // valid.
  state.session = session.release();
  return true;
}

const Session& ModuleSession() {
  return *State().session;
}

const std::filesystem::path& ModulePrefixFolder() {
  return State().prefix;
}

}  // namespace app
