// A build that held much memory answers as soon as its outputs are whole and leaves the freeing
// of its memory to a process of its own; that process must let go of the caller's pipes and end.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/command_fixture.h"

namespace command::testing {
namespace {

// Every byte of `fd` until its end: the end comes once no process holds the writing side.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

struct Ended {
  int exitCode = -1;
  std::string out;
  int left = 0;           // processes it left, all ended
  bool allEnded = false;  // none still running after a minute
};

// Runs `sylvek ARGS` from `folder` as a caller that reads its output to the end, then waits
// for whatever it left running.
Ended RunToTheEnd(const std::string& folder, const std::vector<std::string>& args) {
  Ended ended;
  int out[2];
  if (pipe(out) != 0) return ended;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv = {const_cast<char*>("sylvek")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (chdir(folder.c_str()) == 0) execv(SYLVEK_COMMAND, argv.data());
    _exit(127);
  }
  close(out[1]);
  ended.out = ReadToEnd(out[0]);
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return ended;
  ended.exitCode = WEXITSTATUS(status);
  for (int waited_ms = 0; waited_ms < 60'000;) {
    const pid_t other = waitpid(-1, &status, WNOHANG);
    if (other > 0) {
      ++ended.left;
    } else if (other < 0 && errno == ECHILD) {
      ended.allEnded = true;
      break;
    } else {
      usleep(1000);
      ++waited_ms;
    }
  }
  return ended;
}

TEST(CommandExit, ALargeBuildEndsWithItsOutputWholeAndWhatFreesItsMemoryEnds) {
  Scratch s;
  // Processes the command leaves behind become this test's children, to be waited for.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::vector<std::string> args = {"build",           "--quiet", "--stats",           "--set",
                                         "BRANCH_LEVELS=7", "--set",   "BRANCH_CHILDREN=5", "--set",
                                         "BRANCH_SIDES=32", "-o",      "tree.glb"};
  // A fresh output, then the same over it: the old file is removed by what the command left.
  for (const char* output : {"fresh", "over the old file"}) {
    SCOPED_TRACE(output);
    const Ended run = RunToTheEnd(s.out().string(), args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("\"points\""), std::string::npos) << run.out;
    // A releaser kept alive by a pipe it holds would never end, and keep the address space.
    EXPECT_TRUE(run.allEnded) << "a process the command left is still running";
    EXPECT_EQ(run.left, 1) << "the build held over 0.4 GB, so one process frees it";

    // The file is whole and alone: its header's length is its size, and no temporary is left.
    const std::string glb = ReadBytes(s.out("tree.glb"));
    ASSERT_GE(glb.size(), 12u);
    uint32_t length = 0;
    std::memcpy(&length, glb.data() + 8, sizeof length);
    EXPECT_EQ(length, glb.size());
    EXPECT_EQ(s.OutFiles(), std::vector<std::string>{"tree.glb"});
  }
}

}  // namespace
}  // namespace command::testing
