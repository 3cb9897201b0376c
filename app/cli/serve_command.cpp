// `sylvek serve`.
#include "app/cli/serve_command.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "app/cli/build_command.h"

namespace app {

int RunServe(const Session& session, const ServerOptions& options) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // Threads made from here on inherit the mask, so the signal waits for sigwait below.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  std::error_code ec;
  if (!std::filesystem::is_regular_file(options.web / "index.html", ec)) {
    std::fprintf(stderr,
                 "sylvek: %s: no index.html; build the page (npm ci --prefix web && npm run "
                 "build --prefix web) or name it with --web\n",
                 options.web.c_str());
  }
  std::string error;
  auto server = StartServer(session, options, &error);
  if (!server) {
    std::fprintf(stderr, "sylvek: serve: %s\n", error.c_str());
    return EXIT_USAGE;
  }
  std::printf("Sylvek editor: %s\n", server->url().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stops, &received);
  server->Stop();
  return EXIT_OK;
}

}  // namespace app
