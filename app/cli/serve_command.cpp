// `sylvek serve`.
#include "app/cli/serve_command.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/cli/build_command.h"
#include "app/editor/retained_memory.h"

namespace app {

// How long stopping may take once SIGINT or SIGTERM came.
constexpr std::chrono::seconds STOP_LIMIT{1};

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
  // A user's edits rebuild trees of about one size again and again.
  RetainedMemory memory(std::chrono::seconds(10));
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
  // Stop cuts every connection within its grace; a build or an export that does not heed its
  // cancel flag soon enough must not keep the process: the next server removes what it leaves.
  std::mutex lock;
  std::condition_variable stopped;
  bool done = false;
  std::thread stopper([&] {
    server->Stop();
    std::lock_guard guard(lock);
    done = true;
    stopped.notify_all();
  });
  std::unique_lock wait(lock);
  if (!stopped.wait_for(wait, STOP_LIMIT, [&] { return done; })) {
    std::fprintf(stderr,
                 "sylvek: serve: the server did not stop within 1 s; quitting without waiting\n");
    std::fflush(stderr);
    _exit(EXIT_OK);
  }
  wait.unlock();
  stopper.join();
  return EXIT_OK;
}

}  // namespace app
