// `sylvek serve` runs in its own program, sylvek-serve beside the command, so that the command's
// other subcommands start without loading the HTTP server's libraries (TLS, compression).
#pragma once

namespace app {

// Replaces this process by sylvek-serve, found in this program's folder, with the same
// arguments; the process keeps its id, so signals sent to it reach the server. Returns an
// ExitCode only when that program cannot be started, having printed why.
int RunServeProgram(char** argv);

}  // namespace app
