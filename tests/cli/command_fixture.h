// Running the built `sylvek` command the way a user does: in a scratch folder, its output and
// errors captured to files, and reading back what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace command::testing {

namespace fs = std::filesystem;

const fs::path SOURCE_DIR = SYLVEK_SOURCE_DIR;
const fs::path PRESETS_DIR = SOURCE_DIR / "presets";
const fs::path VALIDATOR_DIR = SOURCE_DIR / "tools" / "gltf-validator";

// A path for the shell, quoted.
inline std::string Quote(const fs::path& path) {
  // Appended piece by piece: g++ 12 warns -Wrestrict, wrongly, on "'" + string at -O2.
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline nlohmann::json ReadJson(const fs::path& path) {
  return nlohmann::json::parse(ReadBytes(path));
}

// The bits of a double, so that comparisons tell -0 from 0 and see every last bit.
inline uint64_t Bits(double value) {
  return std::bit_cast<uint64_t>(value);
}

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;

  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// A folder of its own for one test: `out()` receives the command's files and nothing else,
// so a test can see that a failed run left none behind; fixtures go in `path()`.
class Scratch {
 public:
  Scratch() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests are "Suite/Case"
    root_ = fs::temp_directory_path() / ("sylvek-command-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "out");
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& path() const { return root_; }
  fs::path out() const { return root_ / "out"; }
  fs::path out(const std::string& name) const { return root_ / "out" / name; }

  // Runs `sylvek ARGS` (shell text) from the out folder.
  RunResult Run(const std::string& args) const { return RunWith("true", args); }

  // Runs `sylvek ARGS` from the out folder after `shell` (shell text: "ulimit -f 100") in a
  // shell of its own that then starts it, so that limits set there are the command's alone.
  RunResult RunWith(const std::string& shell, const std::string& args) const {
    const fs::path out = root_ / "stdout.txt", err = root_ / "stderr.txt";
    const std::string command = "cd " + Quote(root_ / "out") + " && (" + shell + "; exec " +
                                Quote(SYLVEK_COMMAND) + " " + args + ") > " + Quote(out) + " 2> " +
                                Quote(err);
    const int status = std::system(command.c_str());
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadBytes(out);
    result.err = ReadBytes(err);
    return result;
  }

  // Writes a fixture file beside the out folder.
  fs::path Write(const std::string& name, const std::string& text) const {
    std::ofstream(root_ / name, std::ios::binary) << text;
    return root_ / name;
  }

  // The names in the out folder, sorted.
  std::vector<std::string> OutFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_ / "out")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path root_;
};

// `sylvek ARGS` started from a scratch folder's out folder and still running, in a process
// group of its own so that a signal to the group reaches it and all it starts, not the test.
// Its output and errors go to files as Run's do. Killed if still running at the end.
class Running {
 public:
  Running(const Scratch& scratch, const std::string& args)
      : out_(scratch.path() / "stdout.txt"), err_(scratch.path() / "stderr.txt") {
    const std::string command =
        "exec " + Quote(SYLVEK_COMMAND) + " " + args + " > " + Quote(out_) + " 2> " + Quote(err_);
    const std::string folder = scratch.out().string();
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      if (chdir(folder.c_str()) == 0) execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // also here, so it is so before any signal is sent
  }
  ~Running() {
    if (pid_ > 0 && !ended_) {
      kill(-pid_, SIGKILL);
      Wait();
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }

  // Waits until a file whose name starts with `prefix` is in `folder`; false when the command
  // ends first or 120 seconds pass.
  bool AwaitFile(const fs::path& folder, const std::string& prefix) {
    for (int i = 0; i < 120'000; ++i) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) return true;
      }
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_) {
        return false;
      }
      usleep(1000);
    }
    return false;
  }

  // Sends `signal` to the command alone, or with `group` to it and every process it started.
  void Signal(int signal, bool group = false) const { kill(group ? -pid_ : pid_, signal); }

  // Waits for the command to end; the exit code is -1 when a signal ended it.
  RunResult Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
    RunResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadBytes(out_);
    result.err = ReadBytes(err_);
    return result;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// A build that must succeed; its stderr is shown when it does not.
inline RunResult MustBuild(const Scratch& scratch, const std::string& args) {
  RunResult run = scratch.Run("build " + args);
  EXPECT_EQ(run.exitCode, 0) << "sylvek build " << args << "\n" << run.err;
  return run;
}

// The three numbers of the vector after `key` ("\"3000\":") in a dump's text, read from the
// text itself: a JSON library would read "-0" as the integer 0 and lose its sign.
inline std::vector<double> DumpVector(const std::string& dump, const std::string& key) {
  std::vector<double> values;
  size_t at = dump.rfind(key);
  if (at == std::string::npos) return values;
  at += key.size() + 1;  // past the key and the '['
  for (int i = 0; i < 3; ++i) {
    double v = 0;
    const auto [end, ec] = std::from_chars(dump.data() + at, dump.data() + dump.size(), v);
    if (ec != std::errc()) return {};
    values.push_back(v);
    at = static_cast<size_t>(end - dump.data()) + 1;
  }
  return values;
}

inline bool ValidatorInstalled() {
  return fs::exists(VALIDATOR_DIR / "node_modules" / "gltf-validator") &&
         std::system("node --version > /dev/null 2>&1") == 0;
}

// Empty when the Khronos validator finds no error in `file`, else its report.
inline std::string ValidatorComplaint(const fs::path& file, const fs::path& reportFolder) {
  const fs::path report = reportFolder / (file.filename().string() + ".report.json");
  const std::string command = "node " + Quote(VALIDATOR_DIR / "validate.mjs") + " " + Quote(file) +
                              " > " + Quote(report) + " 2>&1";
  if (std::system(command.c_str()) == 0) return {};
  return "validator rejects " + file.string() + ":\n" + ReadBytes(report);
}

}  // namespace command::testing
