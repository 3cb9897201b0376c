// The server's builds, one at a time in the order they came, on a thread of their own.
#include "app/editor/build_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace app {
namespace {

using Outcome = BuildQueue::Outcome;

// A job that waits until it is let go, so that others queue behind it.
class HeldJob {
 public:
  std::function<void()> job = [this] {
    started_.set_value();
    release_.get_future().wait();
  };
  void WaitUntilStarted() { started_.get_future().wait(); }
  void Release() { release_.set_value(); }

 private:
  std::promise<void> started_, release_;
};

TEST(BuildQueue, RunsOneJobAtATimeInTheOrderTheyCame) {
  BuildQueue queue(8);
  HeldJob first;
  const std::atomic<bool> never{false};
  auto running = std::async(std::launch::async, [&] { return queue.Run(first.job, never); });
  first.WaitUntilStarted();
  std::vector<int> order;  // written by the build thread only, one job at a time
  std::vector<std::future<Outcome>> waiting;
  std::vector<std::function<void()>> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back([&order, i] { order.push_back(i); });
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::async(std::launch::async, [&, i] { return queue.Run(jobs[i], never); }));
    // The next comes once this one waits.
    while (queue.Waiting() < static_cast<size_t>(i) + 1) std::this_thread::yield();
  }
  EXPECT_TRUE(order.empty());
  first.Release();
  EXPECT_EQ(running.get(), Outcome::Ran);
  for (auto& w : waiting) EXPECT_EQ(w.get(), Outcome::Ran);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(BuildQueue, AWaitingJobIsCancelledOrRefusedWhenTheQueueIsFull) {
  BuildQueue queue(1);
  HeldJob first;
  const std::atomic<bool> never{false};
  auto running = std::async(std::launch::async, [&] { return queue.Run(first.job, never); });
  first.WaitUntilStarted();
  bool ran = false;
  const std::function<void()> job = [&] { ran = true; };
  std::atomic<bool> cancel{false};
  auto waiting = std::async(std::launch::async, [&] { return queue.Run(job, cancel); });
  while (queue.Waiting() < 1) std::this_thread::yield();
  EXPECT_EQ(queue.Run(job, never), Outcome::Full);
  cancel = true;  // before its turn: it returns without waiting for the running one
  EXPECT_EQ(waiting.get(), Outcome::Cancelled);
  first.Release();
  EXPECT_EQ(running.get(), Outcome::Ran);
  EXPECT_FALSE(ran);
}

TEST(BuildQueue, StopLetsTheRunningJobEndAndDropsTheWaiting) {
  BuildQueue queue(8);
  HeldJob first;
  const std::atomic<bool> never{false};
  auto running = std::async(std::launch::async, [&] { return queue.Run(first.job, never); });
  first.WaitUntilStarted();
  bool ran = false;
  const std::function<void()> job = [&] { ran = true; };
  auto waiting = std::async(std::launch::async, [&] { return queue.Run(job, never); });
  while (queue.Waiting() < 1) std::this_thread::yield();
  auto stopping = std::async(std::launch::async, [&] { queue.Stop(); });
  EXPECT_EQ(waiting.get(), Outcome::Stopped);
  first.Release();
  stopping.get();
  EXPECT_EQ(running.get(), Outcome::Ran);
  EXPECT_EQ(queue.Run(job, never), Outcome::Stopped);
  EXPECT_FALSE(ran);
}

TEST(BuildQueue, WhatAJobThrowsReachesItsCaller) {
  BuildQueue queue(8);
  const std::atomic<bool> never{false};
  const std::function<void()> job = [] { throw std::runtime_error("out of memory"); };
  EXPECT_THROW(queue.Run(job, never), std::runtime_error);
  bool ran = false;
  EXPECT_EQ(queue.Run([&] { ran = true; }, never), Outcome::Ran);  // the thread goes on
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace app
