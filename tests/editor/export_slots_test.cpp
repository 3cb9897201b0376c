// The server's exports, so many at a time: the rest wait, and a cancelled wait gives up.
#include "app/editor/export_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace app {
namespace {

using namespace std::chrono_literals;

TEST(ExportSlots, TheTurnPastTheSlotsWaitsForOneToEndAndACancelledOneGivesUp) {
  ExportSlots slots(2);
  const std::atomic<bool> never{false};
  std::optional<ExportSlots::Turn> first(std::in_place, slots, never);
  const ExportSlots::Turn second(slots, never);
  ASSERT_TRUE(first->held());
  ASSERT_TRUE(second.held());

  // A third waits while both are held, and gets the first's slot once it ends.
  std::atomic<bool> third_held{false};
  auto third = std::async(std::launch::async, [&] {
    const ExportSlots::Turn turn(slots, never);
    third_held = turn.held();
  });
  EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout) << "ran past the slots";
  first.reset();
  ASSERT_EQ(third.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(third_held);

  // With the second still held and the third's slot back, a fourth gets that one; a fifth
  // waits until cancelled, then gives up without a slot.
  const ExportSlots::Turn fourth(slots, never);
  EXPECT_TRUE(fourth.held());
  std::atomic<bool> cancel{false};
  auto fifth = std::async(std::launch::async, [&] { return ExportSlots::Turn(slots, cancel).held(); });
  EXPECT_EQ(fifth.wait_for(100ms), std::future_status::timeout);
  cancel = true;
  ASSERT_EQ(fifth.wait_for(10s), std::future_status::ready) << "a cancelled wait goes on";
  EXPECT_FALSE(fifth.get());
}

}  // namespace
}  // namespace app
