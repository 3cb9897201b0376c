// Starting the server's own program in place of the command.
#include "app/cli/serve_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/cli/build_command.h"

namespace app {

int RunServeProgram(char** argv) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path server = self.parent_path() / "sylvek-serve";
  // Without the link's target the path would be a bare "sylvek-serve", looked up in the working
  // folder, so nothing is started then. A successful execv does not return.
  if (!ec) ::execv(server.c_str(), argv);
  // Taken at once, before another call can overwrite errno.
  const int failure = ec ? ec.value() : errno;
  std::fprintf(stderr, "sylvek: %s: cannot start it: %s\n", server.c_str(), std::strerror(failure));
  return EXIT_INTERNAL;
}

}  // namespace app
