// `sylvek batch`.
#include "app/cli/batch_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <thread>

#include "app/cli/build_command.h"
#include "app/core/session.h"
#include "app/formats/formats.h"
#include "host/thread_pool.h"

namespace app {
namespace {

// One preset in this (child) process: its own session, its own module state.
int BuildOne(const BatchRequest& request, const std::filesystem::path& preset,
             const std::atomic<bool>* interrupted) {
  std::string error;
  auto session = Session::Open(request.plugins, &error);
  if (!session) {
    std::fprintf(stderr, "sylvek: %s: %s\n", request.plugins.c_str(), error.c_str());
    return EXIT_MODULE;
  }
  BuildRequest build;
  build.preset = preset;
  build.quiet = true;
  build.unit = request.unit;
  build.textures = request.textures;
  build.barkTexture = request.barkTexture;
  for (const std::string& name : request.formats) {
    const std::string_view extension = FindFormat(name)->extensions.front();
    build.outputs.push_back(request.outputFolder / (preset.stem().string() += extension));
  }
  return RunBuild(build, *session, interrupted);
}

// Builds `preset` in this child process and ends it with the build's exit code; what the
// build did not catch ends it with one line and code 1, never back in the parent's code.
[[noreturn]] void RunChild(const BatchRequest& request, const std::filesystem::path& preset,
                           const std::atomic<bool>* interrupted) {
  int code = EXIT_INTERNAL;
  try {
    code = BuildOne(request, preset, interrupted);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "sylvek: %s: out of memory\n", preset.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sylvek: %s: %s\n", preset.c_str(), e.what());
  }
  _exit(code);
}

// Tells every running build to stop as an interrupt would; each removes its temporaries.
void StopAll(const std::map<pid_t, size_t>& running) {
  for (const auto& [child, index] : running) kill(child, SIGTERM);
}

}  // namespace

int RunBatch(const BatchRequest& request, const std::atomic<bool>* interrupted) {
  for (const std::string& format : request.formats) {
    if (!FindFormat(format)) {
      std::fprintf(stderr, "sylvek: --format: unknown format \"%s\"; use %s\n", format.c_str(),
                   FormatNames().c_str());
      return EXIT_USAGE;
    }
  }
  if (std::string problem = UnitArgumentProblem(request.unit); !problem.empty()) {
    std::fprintf(stderr, "sylvek: --unit: %s\n", problem.c_str());
    return EXIT_USAGE;
  }
  // Two presets of one name would write the same files, the last to end winning.
  std::map<std::string, const std::filesystem::path*> names;
  for (const std::filesystem::path& preset : request.presets) {
    const auto [first, added] = names.emplace(preset.stem().string(), &preset);
    if (!added) {
      std::fprintf(stderr, "sylvek: %s: writes the same files as %s; give presets other names\n",
                   preset.c_str(), first->second->c_str());
      return EXIT_USAGE;
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(request.outputFolder, ec)) {
    std::fprintf(stderr, "sylvek: %s: cannot write: no such folder\n",
                 request.outputFolder.c_str());
    return EXIT_OUTPUT;
  }
  const int jobs = request.jobs > 0 ? request.jobs : static_cast<int>(host::CoreCount());
  std::map<pid_t, size_t> running;
  std::vector<int> codes(request.presets.size(), EXIT_INTERNAL);
  size_t next = 0;
  bool stopping = false;
  std::fflush(nullptr);
  while (next < request.presets.size() || !running.empty()) {
    while (next < request.presets.size() && static_cast<int>(running.size()) < jobs &&
           !(interrupted && *interrupted)) {
      const pid_t child = fork();
      if (child == 0) RunChild(request, request.presets[next], interrupted);
      if (child < 0) {
        std::fprintf(stderr, "sylvek: batch: cannot start a build process\n");
        break;
      }
      running[child] = next++;
    }
    // The builds have handlers of their own, but a signal may have come to this process alone.
    if (interrupted && *interrupted && !stopping) {
      StopAll(running);
      stopping = true;
    }
    if (running.empty()) break;
    int status = 0;
    const pid_t done = waitpid(-1, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) {
      // A blocking wait would go on through a signal (the handler restarts it), so it polls.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (done < 0) break;
    const auto child = running.find(done);
    if (child == running.end()) continue;  // not one of the builds
    const size_t index = child->second;
    running.erase(child);
    codes[index] = WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_INTERNAL;
    if (!request.quiet) {
      std::fprintf(stderr, "%s %s\n", codes[index] == EXIT_OK ? "built" : "failed",
                   request.presets[index].c_str());
    }
  }
  // Presets never started fail too: interrupted, or no process could be had for them.
  const bool stopped = interrupted && *interrupted;
  for (size_t i = next; i < codes.size(); ++i) {
    codes[i] = stopped ? EXIT_INTERRUPTED : EXIT_INTERNAL;
  }
  for (int code : codes) {
    if (code != EXIT_OK) return code;
  }
  return EXIT_OK;
}

}  // namespace app
