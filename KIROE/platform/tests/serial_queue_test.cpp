// The serial queue on its own thread, driven by a manual clock: blocks run in order on
// the queue's thread and never two at once, timers fall due only when the clock is
// advanced, and wait_idle sees a timer that just fell due as work still to do.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "kiroe/platform/serial_queue.hpp"
#include "kiroe/platform/testing/manual_clock.hpp"

namespace kiroe::platform {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

TEST(SerialQueue, RunsBlocksInOrderOnItsOwnThreadOneAtATime) {
  ManualClock clock;
  SerialQueue q("dev.kiroe.test", clock);
  EXPECT_EQ(q.label(), "dev.kiroe.test");
  EXPECT_FALSE(q.is_current());
  std::vector<int> ran;  // touched only by the queue until wait_idle returns
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false}, on_queue{true};
  for (int i = 0; i < 50; ++i) {
    q.post([&, i] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      if (!q.is_current()) on_queue = false;
      ran.push_back(i);
      inside.fetch_sub(1);
    });
  }
  q.wait_idle();
  ASSERT_EQ(ran.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(on_queue);
}

TEST(SerialQueue, TimersFollowTheManualClock) {
  ManualClock clock;
  SerialQueue q("timers", clock);
  std::vector<std::string> ran;
  q.schedule_after(10s, [&] { ran.push_back("once"); });
  TimerId rep = q.schedule_repeating(6h, [&] { ran.push_back("repeat"); });
  q.wait_idle();
  EXPECT_TRUE(ran.empty());
  clock.advance(9s);
  q.wait_idle();
  EXPECT_TRUE(ran.empty());
  clock.advance(1s);
  q.wait_idle();
  EXPECT_EQ(ran, std::vector<std::string>{"once"});
  clock.advance(6h);
  q.wait_idle();
  clock.advance(6h);
  q.wait_idle();
  EXPECT_EQ(ran, (std::vector<std::string>{"once", "repeat", "repeat"}));
  q.cancel(rep);
  clock.advance(12h);
  q.wait_idle();
  EXPECT_EQ(ran.size(), 3u);
  EXPECT_EQ(q.pending_timer_count(), 0u);
}

TEST(SerialQueue, DestructionDropsQueuedBlocksAfterTheRunningOne) {
  ManualClock clock;
  std::atomic<int> ran{0};
  {
    SerialQueue q("drop", clock);
    q.schedule_after(1h, [&] { ++ran; });
    q.post([&] { ++ran; });
    q.wait_idle();
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace kiroe::platform
