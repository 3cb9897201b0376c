#include "app/cli/exit_now.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace app {
namespace {

// Below this peak the freeing takes a few tens of milliseconds at most: not worth a process
// left for the system to collect.
constexpr long HAND_OFF_KIB = 256 << 10;

// The stack of the process that frees: it runs a few system calls and nothing else.
alignas(64) char releaser_stack[16 << 10];

// What the releaser is given: the pipe's reading end and the old files to remove, their
// paths in memory it shares.
struct Release {
  int reader = -1;
  const std::vector<std::filesystem::path>* oldFiles = nullptr;
};

// Removes the old files, then waits, holding the address space, until the process that started
// it has ended (its end closes the pipe's only writing end), and ends, so freeing the address
// space. Only raw system calls: it shares the memory of a process that is ending.
int Releaser(void* arg) {
  const Release& release = *static_cast<const Release*>(arg);
  const int reader = release.reader;
  // Let go of every other file at once, so that no caller waits for its pipes to close.
  if (reader > 0) syscall(SYS_close_range, 0u, static_cast<unsigned>(reader - 1), 0u);
  syscall(SYS_close_range, static_cast<unsigned>(reader + 1), ~0u, 0u);
  for (const std::filesystem::path& file : *release.oldFiles) {
    syscall(SYS_unlinkat, AT_FDCWD, file.c_str(), 0);
  }
  char byte;
  syscall(SYS_read, reader, &byte, 1);
  syscall(SYS_exit, 0);
  return 0;
}

bool HoldsMuchMemory() {
  rusage usage{};
  return getrusage(RUSAGE_SELF, &usage) == 0 && usage.ru_maxrss >= HAND_OFF_KIB;
}

// Starts the releaser; false when the system will not, and the process frees its own memory.
bool HandOff(const std::vector<std::filesystem::path>& oldFiles) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  static Release release;
  release = {ends[0], &oldFiles};
  // Signals for the command (an interrupt from the terminal) are not for the releaser, which
  // shares its handlers' memory: it starts with them all blocked, as this process ends anyway.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  const int pid = clone(Releaser, releaser_stack + sizeof releaser_stack, CLONE_VM, &release);
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    return false;
  }
  return true;  // ends[1] closes with this process.
}

}  // namespace

[[noreturn]] void ExitNow(int code, const std::vector<std::filesystem::path>& oldFiles) {
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  if (!HoldsMuchMemory() || !HandOff(oldFiles)) {
    for (const std::filesystem::path& file : oldFiles) ::unlink(file.c_str());
  }
  std::_Exit(code);
}

}  // namespace app
