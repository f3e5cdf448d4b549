// The run loop and its timers on a manual clock: order of blocks and timers,
// cancellation from inside a block, repeating timers that coalesce missed fires,
// the main-thread test, and a loop running on its own thread woken by the clock.
#include <gtest/gtest.h>

#include <thread>

#include "kiroe/platform/run_loop.hpp"
#include "kiroe/platform/testing/manual_clock.hpp"

namespace kiroe::platform {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

// The clock moves only when told to, and run_pending() runs what is due on the calling thread and
// returns how many blocks and timers it ran, so each step can be checked exactly.
TEST(RunLoop, PostedBlocksRunInOrderBeforeDueTimersAndTimersByDueTime) {
  ManualClock clock;
  RunLoop loop(clock);
  std::vector<std::string> ran;
  // The latest timer is scheduled first, so running in order of scheduling would be noticed; the
  // two at 10 ms must keep their scheduling order.
  loop.schedule_after(20ms, [&] { ran.push_back("t20"); });
  loop.schedule_after(10ms, [&] { ran.push_back("t10a"); });
  loop.schedule_after(10ms, [&] { ran.push_back("t10b"); });
  loop.post([&] {
    ran.push_back("p1");
    // A block posted from inside a block goes behind p2 but still runs in the same pass, hence the
    // count of 3.
    loop.post([&] { ran.push_back("p3"); });
  });
  loop.post([&] { ran.push_back("p2"); });

  EXPECT_EQ(loop.run_pending(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"p1", "p2", "p3"}));
  clock.advance(9ms);
  EXPECT_EQ(loop.run_pending(), 0u);
  clock.advance(11ms);
  EXPECT_EQ(loop.run_pending(), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"p1", "p2", "p3", "t10a", "t10b", "t20"}));
  EXPECT_EQ(loop.pending_timer_count(), 0u);
}

TEST(RunLoop, CancelledTimersNeverRunAlsoWhenCancelledByAnEarlierTimer) {
  ManualClock clock;
  RunLoop loop(clock);
  int fired = 0;
  TimerId later = loop.schedule_after(5ms, [&] { ++fired; });
  loop.schedule_after(5ms, [&] { loop.cancel(later); });  // same due time, runs after `later`
  // Due at 6 ms, it is already overdue when the pass starts at 10 ms, yet the 5 ms timer that
  // cancels it runs first. Only `later` counts, so fired is 1 and not 101.
  TimerId second = loop.schedule_after(6ms, [&] { fired += 100; });
  loop.schedule_after(5ms, [&] { loop.cancel(second); });
  clock.advance(10ms);
  loop.run_pending();
  EXPECT_EQ(fired, 1);
  loop.cancel(later);  // already fired: ignored
  loop.cancel(9999);
  EXPECT_EQ(loop.pending_timer_count(), 0u);
}

TEST(RunLoop, RepeatingTimerFiresEveryIntervalAndCoalescesMissedFires) {
  ManualClock clock;
  RunLoop loop(clock);
  int fired = 0;
  TimerId id = loop.schedule_repeating(100ms, [&] { ++fired; });
  clock.advance(100ms);
  loop.run_pending();
  EXPECT_EQ(fired, 1);
  // The late fire happens at 450 ms and the next is due a full interval after it, at 550 ms, not
  // at 500: at 549 ms nothing runs, and 1 ms more brings the third fire.
  clock.advance(350ms);  // three intervals missed: one fire
  loop.run_pending();
  EXPECT_EQ(fired, 2);
  clock.advance(99ms);
  loop.run_pending();
  EXPECT_EQ(fired, 2);
  clock.advance(1ms);
  loop.run_pending();
  EXPECT_EQ(fired, 3);
  loop.cancel(id);
  clock.advance(1s);
  loop.run_pending();
  EXPECT_EQ(fired, 3);
}

TEST(RunLoop, RepeatingTimerCanCancelItselfWhileItRuns) {
  ManualClock clock;
  RunLoop loop(clock);
  int fired = 0;
  TimerId id = 0;
  // The block reads id by reference; it is assigned by then, because nothing runs before
  // run_pending().
  id = loop.schedule_repeating(10ms, [&] {
    if (++fired == 2) loop.cancel(id);
  });
  for (int i = 0; i < 5; ++i) {
    clock.advance(10ms);
    loop.run_pending();
  }
  EXPECT_EQ(fired, 2);
}

TEST(RunLoop, IsCurrentOnlyOnTheLoopsThread) {
  ManualClock clock;
  RunLoop loop(clock);
  // Before run() is called, the thread that made the loop counts as its own.
  EXPECT_TRUE(loop.is_current());
  bool other = true;
  std::thread([&] { other = loop.is_current(); }).join();
  EXPECT_FALSE(other);
  bool inside = false;
  loop.post([&] { inside = loop.is_current(); });
  loop.run_pending();
  EXPECT_TRUE(inside);
}

TEST(RunLoop, LoopOnItsOwnThreadIsWokenByPostsAndByTheManualClock) {
  ManualClock clock;
  RunLoop loop(clock);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> ran;
  // The blocks run on the runner thread while the test thread waits, so `ran` is only touched
  // under the lock until that thread is joined.
  auto note = [&](std::string s) {
    std::lock_guard lock(mu);
    ran.push_back(std::move(s));
    cv.notify_all();
  };
  auto wait_for = [&](std::size_t n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ran.size() >= n; });
  };
  bool on_loop_thread = false;
  std::thread runner([&] { loop.run(); });
  loop.post([&] {
    on_loop_thread = loop.is_current();
    note("posted");
  });
  wait_for(1);
  // Scheduled from outside the loop's thread. The loop is waiting by manual time, so unless
  // advance() wakes it the second wait_for would never return.
  loop.schedule_after(1s, [&] { note("timer"); });
  clock.advance(1s);
  wait_for(2);
  loop.stop();
  runner.join();
  EXPECT_TRUE(on_loop_thread);
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "timer"}));
}

TEST(ManualClock, SleepAdvancesBothTimesAndIsRecorded) {
  ManualClock clock;
  const auto m = clock.now();
  const auto w = clock.wall_now();
  clock.sleep_for(150ms);
  EXPECT_EQ(clock.now() - m, 150ms);
  EXPECT_EQ(clock.wall_now() - w, 150ms);
  EXPECT_EQ(clock.sleeps(), std::vector<Duration>{150ms});
  // A negative advance does not turn now() back.
  clock.advance(-5s);
  EXPECT_EQ(clock.now() - m, 150ms);
}

}  // namespace
}  // namespace kiroe::platform
