// `sylvek serve`: the editor's HTTP server until Ctrl-C.
#pragma once

#include "app/core/session.h"
#include "app/editor/server.h"

namespace app {

// Starts the server, prints "Sylvek editor: <url>" on stdout and serves until SIGINT or
// SIGTERM, then stops cleanly. Call before any other thread starts: it blocks those signals
// for every thread so that this one alone takes them. Returns an ExitCode.
int RunServe(const Session& session, const ServerOptions& options);

}  // namespace app
