// `sylvek serve` as a process: SIGTERM stops it whatever its clients do, a second one cannot
// take its port, and a server killed outright leaves a folder that the next one removes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/editor/raw_client.h"
#include "tests/editor/serve_fixture.h"

// Runs the real command as a child process and watches it from outside: the port it prints, its
// exit code, its stderr and the folders it leaves in the temporary directory. Each test first
// reads the port, which also waits until the server has announced itself, and only then signals
// it, connects to it or starts a second one. Folders are matched to a server by the pid in their
// names.
extern char** environ;

namespace serve::testing {
namespace {

using namespace std::chrono_literals;

// A `sylvek serve --port <port>` of its own, its stderr kept.
class ServeProcess {
 public:
  // Stdout goes to a pipe that Port() reads, stderr to a numbered file that Errors() can read at
  // any time. With port 0 the system picks a free port, so the printed line is the way to learn
  // it.
  explicit ServeProcess(int port = 0) {
    int out[2];
    if (pipe(out) != 0) return;
    errFile_ = ScratchRoot() / ("serve-" + std::to_string(++count_) + ".err");
    fs::create_directories(errFile_.parent_path());
    // Named strings, because argv and the file actions use their c_str() pointers until the spawn
    // is done.
    const std::string portText = std::to_string(port), web = PageFolder().string(),
                      presets = (fs::path(SYLVEK_SOURCE_DIR) / "presets").string(),
                      err = errFile_.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {SYLVEK_COMMAND, "serve",     "--port",        portText.c_str(), "--web",
                          web.c_str(),    "--presets", presets.c_str(), nullptr};
    // Passing on environ gives the child the same temporary directory setting as this process,
    // which FoldersOf relies on.
    if (posix_spawn(&pid_, SYLVEK_COMMAND, &actions, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end; otherwise a child that ends without printing a line would
    // leave Port() blocked instead of at end of file.
    close(out[1]);
    out_ = out[0];
  }
  ~ServeProcess() {
    // Once waited for, the pid may belong to another process, so it must not be signalled again.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  pid_t pid() const { return pid_; }

  // The port from "Sylvek editor: http://127.0.0.1:<port>/", or 0 when it ends first.
  int Port() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    const size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  }

  // Its exit code once it has exited within `time`, -1 when it was killed or still runs.
  int WaitForExit(std::chrono::milliseconds time = 20s) {
    const auto until = std::chrono::steady_clock::now() + time;
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 10 ms up
    // to the deadline.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(10ms);
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Errors() const {
    std::ifstream in(errFile_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static inline int count_ = 0;
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  fs::path errFile_;
};

// The private folders of process `pid`.
std::vector<fs::path> FoldersOf(pid_t pid) {
  std::vector<fs::path> folders;
  // The closing dash keeps pid 12 from matching the folders of pid 123.
  const std::string lead = "sylvek-serve-" + std::to_string(pid) + "-";
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().starts_with(lead)) folders.push_back(entry.path());
  }
  return folders;
}

TEST(ServeCommand, SigtermStopsItWhileAClientTrickles) {
  ServeProcess serve;
  const int port = serve.Port();
  ASSERT_GT(port, 0) << serve.Errors();
  EXPECT_EQ(FoldersOf(serve.pid()).size(), 1u);
  std::atomic<bool> started{false}, finished{false};
  std::thread trickler = StartTrickler(port, started, finished);
  while (!started) std::this_thread::yield();
  kill(serve.pid(), SIGTERM);
  EXPECT_EQ(serve.WaitForExit(), 0) << serve.Errors();
  // Read before the join: the trickler needs about 20 s to send its 200 bytes, so a server that
  // stops promptly cuts it off first.
  EXPECT_FALSE(finished) << "it waited for the slow client";
  trickler.join();
  EXPECT_TRUE(FoldersOf(serve.pid()).empty());
}

TEST(ServeCommand, ASecondServerOnThePortExitsWithUsage) {
  ServeProcess first;
  const int port = first.Port();
  ASSERT_GT(port, 0) << first.Errors();
  ServeProcess second(port);
  EXPECT_EQ(second.WaitForExit(), 2);
  EXPECT_NE(second.Errors().find("sylvek: serve: cannot listen on 127.0.0.1:" +
                                 std::to_string(port) + ": another program listens there"),
            std::string::npos)
      << second.Errors();
  // The first still answers.
  RawClient client(port);
  ASSERT_TRUE(client.Send("GET /api/parameters HTTP/1.1\r\n\r\n"));
  const auto answer = client.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
}

TEST(ServeCommand, TheFolderOfAKilledServerIsRemovedByTheNext) {
  ServeProcess killed;
  ASSERT_GT(killed.Port(), 0) << killed.Errors();
  kill(killed.pid(), SIGKILL);
  // A death by signal is no normal exit, hence -1. The wait also reaps the process, so its pid is
  // gone when the next server looks.
  EXPECT_EQ(killed.WaitForExit(), -1);
  const std::vector<fs::path> left = FoldersOf(killed.pid());
  ASSERT_EQ(left.size(), 1u);
  ServeProcess next;
  ASSERT_GT(next.Port(), 0) << next.Errors();
  // No wait is needed here, since the old folder must be gone by the time the new server has
  // printed its port.
  EXPECT_FALSE(fs::exists(left.front()));
}

}  // namespace
}  // namespace serve::testing
