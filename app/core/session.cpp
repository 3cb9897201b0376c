// A host session of the command.
#include "app/core/session.h"

#include "host/ids.h"
#include "host/operations.h"
#include "host/registry.h"
#include "source/plugin/module_ids.h"

namespace app {

std::unique_ptr<Session> Session::Open(const std::filesystem::path& plugins, std::string* error) {
  auto session = std::unique_ptr<Session>(new Session());
  std::string failures;
  // A module that fails to load does not end the session by itself. The reasons are gathered, each
  // led by "; ", and reach the caller only when the generator turns out to be missing.
  for (const host::LoadFailure& f : session->loader_.LoadFolder(plugins)) {
    failures += "; " + f.path.string() + ": " + f.reason;
  }
  const host::ObjectPlugin* plugin = host::FindObjectPlugin(sylvek::PLUGIN_ID);
  if (!plugin || !plugin->module || !plugin->module->resources) {
    *error = "the tree generator module is not in " + plugins.string() + failures;
    return nullptr;
  }
  session->catalogue_.description =
      host::FindDescription(*plugin->module->resources, plugin->description);
  if (!session->catalogue_.description) {
    *error = "the module has no description " + plugin->description;
    return nullptr;
  }
  return session;
}

// Gives null when the host cannot create the object, so callers must check. The message goes only
// to a real object, and before the caller writes any parameters into it.
host::BaseObject* Session::NewGenerator() const {
  host::BaseObject* generator = host::CreatePluginObject(sylvek::PLUGIN_ID);
  if (generator) host::SendMessage(generator, host::MSG_MENU_PREPARE, nullptr);
  return generator;
}

}  // namespace app
