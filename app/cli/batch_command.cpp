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
#include <set>
#include <thread>

#include "app/cli/build_command.h"
#include "app/core/session.h"
#include "app/formats/formats.h"
#include "host/thread_pool.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The files of the preset whose outputs are named `name`, one per format; in `folder`.
std::vector<fs::path> OutputsOf(const BatchRequest& request, const fs::path& folder,
                                const std::string& name) {
  std::vector<fs::path> outputs;
  for (const std::string& format : request.formats) {
    outputs.push_back(folder / (name + std::string(FindFormat(format)->extensions.front())));
  }
  return outputs;
}

// One preset in this (child) process: its own session, its own module state.
int BuildOne(const BatchRequest& request, const fs::path& preset, const std::string& name,
             const std::atomic<bool>* interrupted) {
  std::string error;
  auto session = Session::Open(request.plugins, &error);
  if (!session) {
    std::fprintf(stderr, "sylvek: %s: %s\n", request.plugins.c_str(), error.c_str());
    return EXIT_MODULE;
  }
  BuildRequest build = request.build;
  build.preset = preset;
  build.quiet = true;
  build.outputs = OutputsOf(request, request.outputFolder, name);
  return RunBuild(build, *session, interrupted);
}

// Builds `preset` in this child process and ends it with the build's exit code; what the
// build did not catch ends it with one line and code 1, never back in the parent's code.
[[noreturn]] void RunChild(const BatchRequest& request, const fs::path& preset,
                           const std::string& name, const std::atomic<bool>* interrupted) {
  int code = EXIT_INTERNAL;
  try {
    code = BuildOne(request, preset, name, interrupted);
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

// Makes `folder` with its parents when missing; an ExitCode, the reason printed.
int MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return EXIT_OK;
  if (fs::exists(folder, ec)) {
    std::fprintf(stderr, "sylvek: %s: cannot write: it is not a folder\n", folder.c_str());
    return EXIT_OUTPUT;
  }
  if (!fs::create_directories(folder, ec) && ec) {
    std::fprintf(stderr, "sylvek: %s: cannot make the folder: %s\n", folder.c_str(),
                 ec.message().c_str());
    return EXIT_OUTPUT;
  }
  return EXIT_OK;
}

// The line of a preset that ended, with the name its outputs took when it is not its own.
void PrintEnd(const fs::path& preset, const std::string& name, int code) {
  std::string line = (code == EXIT_OK ? "built " : "failed ") + preset.string();
  if (name != preset.stem().string()) line += " as " + name;
  std::fprintf(stderr, "%s\n", line.c_str());
}

void PrintSummary(const std::vector<int>& codes) {
  const auto count = [&codes](int wanted) {
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), wanted));
  };
  const size_t built = count(EXIT_OK), interrupted = count(EXIT_INTERRUPTED);
  const size_t failed = codes.size() - built - interrupted;
  std::string line =
      "batch: " + std::to_string(built) + " of " + std::to_string(codes.size()) + " trees built";
  if (failed > 0) line += ", " + std::to_string(failed) + " failed";
  if (interrupted > 0) line += ", " + std::to_string(interrupted) + " interrupted";
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

std::vector<std::string> OutputNames(const std::vector<fs::path>& presets) {
  std::set<std::string> own, taken;
  for (const fs::path& preset : presets) own.insert(preset.stem().string());
  std::vector<std::string> names;
  for (const fs::path& preset : presets) {
    const std::string stem = preset.stem().string();
    std::string name = stem;
    for (int n = 2; taken.contains(name) || (name != stem && own.contains(name)); ++n) {
      name = stem + "-" + std::to_string(n);
    }
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

int RunBatch(const BatchRequest& request, const std::atomic<bool>* interrupted) {
  for (const std::string& format : request.formats) {
    if (!FindFormat(format)) {
      std::fprintf(stderr, "sylvek: --format: unknown format \"%s\"; use %s\n", format.c_str(),
                   FormatNames().c_str());
      return EXIT_USAGE;
    }
  }
  const std::vector<std::string> names = OutputNames(request.presets);
  // The options are checked once here rather than failing every preset alike; the folder is
  // made only then, so that a wrong option leaves none behind.
  BuildRequest first = request.build;
  if (!names.empty()) first.outputs = OutputsOf(request, {}, names.front());
  if (const int code = CheckBuildOptions(first)) return code;
  if (const int code = MakeFolder(request.outputFolder)) return code;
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
      if (child == 0) RunChild(request, request.presets[next], names[next], interrupted);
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
    if (!request.quiet) PrintEnd(request.presets[index], names[index], codes[index]);
  }
  // Presets never started fail too: interrupted, or no process could be had for them.
  const bool stopped = interrupted && *interrupted;
  for (size_t i = next; i < codes.size(); ++i) {
    codes[i] = stopped ? EXIT_INTERRUPTED : EXIT_INTERNAL;
  }
  if (!request.quiet) PrintSummary(codes);
  for (int code : codes) {
    if (code != EXIT_OK) return code;
  }
  return EXIT_OK;
}

}  // namespace app
