#include "app/editor/retained_memory.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "host/kept_regions.h"

namespace app {
namespace {

// A block the compiler cannot drop: malloc, memset and free of memory never read may go.
char* Touched(size_t bytes, char value) {
  char* volatile block = static_cast<char*>(std::malloc(bytes));
  if (block) std::memset(block, value, bytes);
  return block;
}

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  double total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Runs `work` on this thread, or on a thread of its own as the server's builds run.
void RunOn(bool ownThread, const std::function<void()>& work) {
  if (!ownThread) return work();
  std::thread(work).join();
}

// A large block freed stays in the process for the next request, and goes back to the system
// once nothing has changed for the idle period; also when other threads allocate and free it.
void KeepsFreedMemoryUntilIdle() {
  RetainedMemory memory(std::chrono::milliseconds(150));
  for (const bool ownThread : {false, true}) {
    SCOPED_TRACE(ownThread ? "another thread" : "this thread");
    const double before = ResidentMiB();
    constexpr size_t BLOCK = 256u << 20;
    RunOn(ownThread, [] {
      char* block = Touched(BLOCK, 1);
      ASSERT_NE(block, nullptr);
      std::free(block);
    });
    EXPECT_GT(ResidentMiB() - before, 200) << "freed, yet kept";
    // A second block of the size is served from what was kept.
    RunOn(ownThread, [&] {
      char* block = Touched(BLOCK, 2);
      EXPECT_LT(ResidentMiB() - before, 300) << "no second copy";
      std::free(block);
    });
    for (int i = 0; i < 40 && ResidentMiB() - before > 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(ResidentMiB() - before, 50) << "given back once idle";
  }
  // The large arrays' kept regions go back with the rest.
  const double before = ResidentMiB();
  constexpr size_t ARRAY = 128u << 20;
  void* array = host::AllocateLarge(ARRAY, host::Pages::Populated);
  ASSERT_NE(array, nullptr);
  host::FreeLarge(array, ARRAY);
  EXPECT_GT(ResidentMiB() - before, 100) << "array kept";
  for (int i = 0; i < 40 && ResidentMiB() - before > 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(ResidentMiB() - before, 50) << "array given back once idle";
}

// Runs `check` and ends the process, with 0 when nothing failed; the failures go to stderr, the
// one output of a death test's process that its parent shows.
[[noreturn]] void ExitWithFailuresOf(void (*check)()) {
  ::testing::TestPartResultArray failures;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    check();
  }
  for (int i = 0; i < failures.size(); ++i) {
    const ::testing::TestPartResult& failure = failures.GetTestPartResult(i);
    std::fprintf(stderr, "line %d: %s\n", failure.line_number(), failure.message());
  }
  std::exit(failures.size() == 0 ? 0 : 1);
}

TEST(RetainedMemory, KeepsFreedMemoryUntilIdle) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers bring their own allocator";
#endif
  // In a process of its own, as the server's memory is set up before any thread has a heap:
  // threads of earlier tests in this one leave heaps that later threads would take.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithFailuresOf(KeepsFreedMemoryUntilIdle), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace app
