// The Python module's one host session, opened at import and kept for the life of the process.
#pragma once

#include <filesystem>
#include <string>

#include "app/core/session.h"

namespace app {

// Finds the module's prefix (ModulePrefix) and loads the plug-ins below it; false with the
// reason when either fails. Call once, before the others.
bool OpenModuleSession(std::string* error);

// The session, and the prefix it was loaded from. The session is never closed: its plug-in must
// outlive every object Python still holds at exit.
const Session& ModuleSession();
const std::filesystem::path& ModulePrefixFolder();

}  // namespace app
