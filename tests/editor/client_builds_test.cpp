// One build at a time per client, a newer request cancelling the older.
#include "app/editor/client_builds.h"

#include <gtest/gtest.h>

#include <thread>

namespace app {
namespace {

TEST(ClientBuilds, ANewerRequestCancelsTheOlderAndWaitsForItsEnd) {
  ClientBuilds builds;
  auto older = builds.Enter("a", 1);
  ASSERT_NE(older, nullptr);
  EXPECT_FALSE(older->superseded());
  bool newerHadItsTurn = false;
  std::thread newer([&] {
    auto turn = builds.Enter("a", 2);
    ASSERT_NE(turn, nullptr);
    newerHadItsTurn = true;
    EXPECT_FALSE(turn->superseded());
  });
  older->cancel().wait(false);  // set by the newer request's arrival
  EXPECT_TRUE(older->superseded());
  EXPECT_FALSE(newerHadItsTurn);  // it waits for the older one to end
  older.reset();
  newer.join();
  EXPECT_TRUE(newerHadItsTurn);
}

TEST(ClientBuilds, OlderSequencesAreRefusedOnArrivalAndClientsAreApart) {
  ClientBuilds builds;
  EXPECT_NE(builds.Enter("a", 5), nullptr);
  EXPECT_EQ(builds.Enter("a", 4), nullptr);
  auto held = builds.Enter("a", 5);  // the same sequence again is no older
  ASSERT_NE(held, nullptr);
  auto other = builds.Enter("b", 1);  // does not wait for client a
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(held->superseded());
  builds.CancelAll();
  EXPECT_TRUE(held->superseded());
  EXPECT_TRUE(other->superseded());
  held.reset();
  EXPECT_EQ(builds.Enter("a", 6), nullptr);  // stopping
}

}  // namespace
}  // namespace app
