// A clock that only moves when a test says so. advance() wakes every thread waiting
// through wait_until, so queues running on their own threads see the new time;
// sleep_for() advances the clock by the requested time and records it. Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "kiroe/platform/clock.hpp"

namespace kiroe::platform::testing {

class ManualClock final : public Clock {
 public:
  // Starts at an arbitrary fixed monotonic time and at 2026-01-01T00:00:00Z.
  ManualClock();

  MonotonicTime now() const override;
  WallTime wall_now() const override;
  void sleep_for(Duration d) override;
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonotonicTime deadline) override;

  // Moves both times forward (negative durations are ignored).
  void advance(Duration d);
  void set_wall_time(WallTime t);

  // Every duration passed to sleep_for, in order.
  std::vector<Duration> sleeps() const;

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
    std::uint64_t token;
  };

  mutable std::mutex mu_;
  MonotonicTime mono_;
  WallTime wall_;
  std::vector<Duration> sleeps_;
  std::vector<Waiter> waiters_;
  std::uint64_t next_token_ = 0;
};

}  // namespace kiroe::platform::testing
