// `sylvek batch`.
#include "app/cli/batch_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "app/cli/build_command.h"
#include "app/core/session.h"
#include "host/thread_pool.h"

namespace app {
namespace {

// One preset in this (child) process: its own session, its own module state.
int BuildOne(const BatchRequest& request, const std::filesystem::path& preset) {
  std::string error;
  auto session = Session::Open(request.plugins, &error);
  if (!session) {
    std::fprintf(stderr, "sylvek: %s: %s\n", request.plugins.c_str(), error.c_str());
    return EXIT_MODULE;
  }
  BuildRequest build;
  build.preset = preset;
  build.quiet = true;
  for (const std::string& format : request.formats) {
    build.outputs.push_back(request.outputFolder / (preset.stem().string() + "." + format));
  }
  return RunBuild(build, *session);
}

}  // namespace

int RunBatch(const BatchRequest& request) {
  for (const std::string& format : request.formats) {
    if (FormatOf("tree." + format) == OutputFormat::Unknown) {
      std::fprintf(stderr,
                   "sylvek: --format: unknown format \"%s\"; use glb, gltf, obj, json or png\n",
                   format.c_str());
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
  std::fflush(nullptr);
  while (next < request.presets.size() || !running.empty()) {
    while (next < request.presets.size() && static_cast<int>(running.size()) < jobs) {
      const pid_t child = fork();
      if (child == 0) _exit(BuildOne(request, request.presets[next]));
      if (child < 0) {
        std::fprintf(stderr, "sylvek: batch: cannot start a build process\n");
        break;
      }
      running[child] = next++;
    }
    if (running.empty()) break;
    int status = 0;
    const pid_t done = wait(&status);
    if (done < 0) break;
    const size_t index = running[done];
    running.erase(done);
    codes[index] = WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_INTERNAL;
    if (!request.quiet) {
      std::fprintf(stderr, "%s %s\n", codes[index] == EXIT_OK ? "built" : "failed",
                   request.presets[index].c_str());
    }
  }
  for (int code : codes) {
    if (code != EXIT_OK) return code;
  }
  return EXIT_OK;
}

}  // namespace app
