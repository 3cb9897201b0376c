// `sylvek params`: every parameter as the module's description and strings offer it.
#pragma once

#include "app/core/session.h"

namespace app {

// Prints one line per parameter (or one JSON array with `json`): id, identifier, type, unit,
// range, initial value and label. Returns an exit code.
int RunParams(const Session& session, bool json);

}  // namespace app
