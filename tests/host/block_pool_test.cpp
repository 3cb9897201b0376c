// Scene objects made on some threads and freed on others: blocks are reused and never shared.
#include "host/block_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/ids.h"
#include "host/operations.h"

namespace host {
namespace {

// The stored number is unique across a round's 30000 objects (thread 2, object 7 stores 10007), so
// a block handed out twice shows up as an overwritten number as well as a repeated address.
TEST(BlockPoolConcurrency, ObjectsMadeAndFreedOnManyThreads) {
  constexpr int THREADS = 6;
  constexpr int EACH = 5000;
  std::vector<std::vector<BaseObject*>> made(THREADS);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      // t is captured by value because the loop changes it while the thread runs. made is shared,
      // but each thread appends only to its own inner list, so no lock is needed.
      threads.emplace_back([&, t] {
        for (int i = 0; i < EACH; ++i) {
          BaseObject* object = AllocateInstanceObject();
          ASSERT_NE(object, nullptr);
          object->Data().SetInt32(INSTANCE_MODE, t * EACH + i);
          made[static_cast<size_t>(t)].push_back(object);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<uintptr_t> addresses;
    for (int t = 0; t < THREADS; ++t) {
      for (int i = 0; i < EACH; ++i) {
        const BaseObject* object = made[static_cast<size_t>(t)][static_cast<size_t>(i)];
        EXPECT_EQ(object->Data().GetInt32(INSTANCE_MODE), t * EACH + i);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
        addresses.push_back(reinterpret_cast<uintptr_t>(object));
      }
    }
    // Sorting puts equal addresses side by side, where adjacent_find sees them.
    std::sort(addresses.begin(), addresses.end());
    EXPECT_EQ(std::adjacent_find(addresses.begin(), addresses.end()), addresses.end());

    // Freed on other threads than those that made them, half of them in reverse.
    threads.clear();
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        // Each list has exactly one freeing thread (thread 5 takes list 0), so it can be reversed
        // and cleared without a lock.
        auto& list = made[static_cast<size_t>((t + 1) % THREADS)];
        if (t % 2) std::reverse(list.begin(), list.end());
        for (BaseObject* object : list) FreeObject(object);
        // The next round indexes its objects from 0 again.
        list.clear();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
}

TEST(BlockPool, SizesBeyondTheBlocksComeFromTheHeap) {
  // Most sizes come in pairs one byte apart, to test both sides of each boundary.
  for (size_t bytes : {size_t{1}, size_t{80}, size_t{81}, size_t{96}, size_t{97}, size_t{352},
                       size_t{353}, size_t{448}, size_t{449}, size_t{1} << 20}) {
    void* block = AllocateBlock(bytes);
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
    // The last byte asked for must be writable.
    static_cast<unsigned char*>(block)[bytes - 1] = 1;
    FreeBlock(block, bytes);
  }
}

}  // namespace
}  // namespace host
