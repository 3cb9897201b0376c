// The module's exported entry and declaration, and its start, end and message entries.
#include "source/plugin/entry.h"

#include <string>

#include "host/ids.h"
#include "host/module.h"
#include "host/module_declaration.h"
#include "host/registry.h"
#include "source/plugin/generator.h"

namespace sylvek {

// Connects the module to the host: c4d_main receives a numbered event and hands it to the start,
// end or message function. Bool results become the integer answers. Starting registers the
// generator with CQuorvelPlugin::Allocate as its object allocator.
bool ModuleStart() {
  std::string name = host::ResourceString(STRING_OBJECT_NAME);
  // A missing icon registers the object without one.
  std::unique_ptr<host::BaseBitmap> icon = host::LoadBitmap(ICON_FILE, 1.0);
  const std::string description = DESCRIPTION_NAME;
  // get() only lends the icon, which this function still owns and frees after the call.
  const bool registered =
      host::RegisterObjectPlugin(PLUGIN_ID, name, host::PLUGIN_GENERATOR, CQuorvelPlugin::Allocate,
                                 description, icon.get(), DISK_LEVEL);
  icon.reset();
  name.clear();
  return registered;
}

void ModuleEnd() {}

bool ModuleMessage(int32_t id, void*) {
  if (id == host::MODULE_MSG_INIT_RESOURCES) return host::InitialiseResources();
  return false;
}

}  // namespace sylvek

extern "C" {

// A namespace-scope const has internal linkage in C++; this extern declaration makes the symbol
// visible outside the module.
__attribute__((visibility("default"))) extern const host::ModuleDeclaration g_maxon;
// The module needs every framework the host offers.
const host::ModuleDeclaration g_maxon = {host::MODULE_DECLARATION_MAGIC, "net.sylvek.tree",
                                         host::KNOWN_FRAMEWORKS,
                                         static_cast<int32_t>(std::size(host::KNOWN_FRAMEWORKS))};

__attribute__((visibility("default"))) int32_t c4d_main(int32_t event, intptr_t a, void* data,
                                                        void*) {
  switch (event) {
    case host::EVENT_INITIALISE:
      // Here a is the host's version: 25107 answers -3, 25108 answers 1.
      return a < sylvek::MINIMUM_HOST_VERSION ? sylvek::ANSWER_HOST_TOO_OLD : 1;
    case host::EVENT_START:
      return sylvek::ModuleStart() ? 1 : 0;
    case host::EVENT_END:
      sylvek::ModuleEnd();
      return 1;
    case host::EVENT_MESSAGE:
      // Here a is the message id; false answers -1, unlike the 0 of a failed start or unknown
      // event.
      return sylvek::ModuleMessage(static_cast<int32_t>(a), data) ? 1 : -1;
    default:
      return 0;
  }
}

}  // extern "C"
