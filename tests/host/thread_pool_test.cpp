// Tests of the thread pool: every item once on any thread count, real parallelism, passes that
// nest or come from several threads, exceptions, threads that cannot start, and a forked child.
#include "host/thread_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace host {
namespace {

constexpr unsigned THREAD_COUNTS[] = {1, 2, 3, 8, 64};

// The threads that ran the jobs of one pass.
struct ThreadsSeen {
  std::mutex mutex;
  std::set<std::thread::id> ids;
  void Note() {
    const std::lock_guard lock(mutex);
    ids.insert(std::this_thread::get_id());
  }
};

// Counts of how often each item ran.
std::vector<int> RunCounts(size_t count, unsigned threads, ThreadsSeen* seen = nullptr) {
  std::vector<std::atomic<int>> runs(count);
  ParallelFor(count, threads, [&](size_t i) {
    runs[i].fetch_add(1);
    if (seen) seen->Note();
  });
  return {runs.begin(), runs.end()};
}

// Whether `parties` jobs of one pass ran at the same time: each waits for all to arrive.
bool MeetInParallel(unsigned parties) {
  std::atomic<unsigned> arrived{0};
  std::atomic<bool> met{true};
  ParallelFor(parties, parties, [&](size_t) {
    arrived.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrived.load() < parties) {
      if (std::chrono::steady_clock::now() > deadline) {
        met = false;
        return;
      }
      std::this_thread::yield();
    }
  });
  return met;
}

// Every test leaves thread starts unlimited, whatever it asserts.
class ThreadPool : public testing::Test {
 protected:
  void TearDown() override { LimitThreadStartsForTesting(-1); }
};

TEST_F(ThreadPool, RunsEveryItemOnceOnAnyThreadCount) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}}) {
    for (const unsigned threads : THREAD_COUNTS) {
      EXPECT_EQ(RunCounts(count, threads), std::vector<int>(count, 1))
          << count << " items on " << threads << " threads";
    }
  }
}

TEST_F(ThreadPool, PiecesCoverTheRangeOnce) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{10}, size_t{11}}) {
    std::vector<std::atomic<int>> covered(count);
    ParallelPieces(count, 5, 3, [&](size_t begin, size_t end) {
      EXPECT_LE(end - begin, 5u);
      for (size_t i = begin; i < end; ++i) covered[i].fetch_add(1);
    });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(covered[i].load(), 1) << i << " of " << count;
  }
}

// True when every item passes (none at all included), false when any one fails, wherever it is.
TEST_F(ThreadPool, AllHoldsOnlyWhenEveryItemPasses) {
  for (const unsigned threads : THREAD_COUNTS) {
    EXPECT_TRUE(ParallelAll(0, 4, threads, [](size_t) { return false; }));
    EXPECT_TRUE(ParallelAll(1000, 16, threads, [](size_t) { return true; }));
    for (const size_t failing : {size_t{0}, size_t{500}, size_t{999}}) {
      EXPECT_FALSE(ParallelAll(1000, 16, threads, [&](size_t i) { return i != failing; }))
          << failing << " on " << threads << " threads";
    }
  }
}

TEST_F(ThreadPool, RunsJobsAtTheSameTime) {
  EXPECT_TRUE(MeetInParallel(2));
  EXPECT_TRUE(MeetInParallel(6));
}

// The jobs run on the calling thread alone, or on as few threads as could be started, and all
// of them once.
TEST_F(ThreadPool, ThreadsThatCannotStartMeanFewerThreads) {
  for (const int allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    EndPoolThreadsForTesting();
    LimitThreadStartsForTesting(allowed);
    ThreadsSeen seen;
    EXPECT_EQ(RunCounts(5000, 8, &seen), std::vector<int>(5000, 1));
    EXPECT_LE(seen.ids.size(), static_cast<size_t>(allowed) + 1);
    if (allowed == 0) {
      EXPECT_EQ(*seen.ids.begin(), std::this_thread::get_id());
    }
    // Passes inside passes make do too.
    std::atomic<int> inner{0};
    ParallelFor(4, 4, [&](size_t) { ParallelFor(100, 4, [&](size_t) { inner.fetch_add(1); }); });
    EXPECT_EQ(inner.load(), 400);
    int runs = 0;
    RunOnThreads(1 + static_cast<unsigned>(allowed), [&] {
      static std::mutex mutex;
      const std::lock_guard lock(mutex);
      ++runs;
    });
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, allowed + 1);
  }
  LimitThreadStartsForTesting(-1);
  EXPECT_TRUE(MeetInParallel(4)) << "threads start again once they can";
}

TEST_F(ThreadPool, AnExceptionReachesTheCallerAndStopsTheRest) {
  for (const unsigned threads : THREAD_COUNTS) {
    SCOPED_TRACE(threads);
    std::atomic<size_t> ran{0};
    EXPECT_THROW(ParallelFor(100000, threads,
                             [&](size_t i) {
                               ran.fetch_add(1);
                               if (i == 10) throw std::runtime_error("job 10");
                               // Slow enough that the others cannot finish every job while
                               // the throwing thread waits for a core on a loaded machine.
                               std::this_thread::yield();
                             }),
                 std::runtime_error);
    EXPECT_LT(ran.load(), size_t{100000});
    EXPECT_EQ(RunCounts(100, threads), std::vector<int>(100, 1)) << "the pool works on";
  }
}

TEST_F(ThreadPool, ConcurrencyOfNestedPassesFromSeveralThreads) {
  constexpr int CALLERS = 4;
  std::vector<int64_t> sums(CALLERS);
  std::vector<std::thread> callers;
  for (int c = 0; c < CALLERS; ++c) {
    callers.emplace_back([&sums, c] {
      for (int round = 0; round < 20; ++round) {
        std::atomic<int64_t> sum{0};
        ParallelFor(8, 3, [&](size_t outer) {
          ParallelFor(50, 3, [&](size_t inner) {
            sum.fetch_add(static_cast<int64_t>(outer * 50 + inner));
          });
        });
        sums[c] += sum.load();
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (int c = 0; c < CALLERS; ++c) EXPECT_EQ(sums[c], 20 * (399 * 400 / 2)) << c;
}

// A child process made by fork has none of the pool's threads; it starts threads of its own.
TEST_F(ThreadPool, AForkedChildRunsInParallel) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread after a fork";
#endif
  EXPECT_TRUE(MeetInParallel(3));  // the parent's pool has threads waiting
  EXPECT_EXIT(_exit(MeetInParallel(3) && RunCounts(1000, 4) == std::vector<int>(1000, 1) ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace host
