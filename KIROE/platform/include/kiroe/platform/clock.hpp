// Time as the front end reads it. Everything that waits (the idle re-rank timer, the
// registration retry, the services' schedules) reads one Clock, so tests drive time
// with a ManualClock instead of sleeping.
//
// A Clock has two faces: monotonic time for intervals and timers, and wall time for
// what is stored or shown (Unix seconds). Queues that wait for their next timer on a
// background thread do it through wait_until, so the same queue code runs on the real
// clock and on a manual one. All members are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kiroe::platform {

using Duration = std::chrono::nanoseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;

  virtual MonotonicTime now() const = 0;
  virtual WallTime wall_now() const = 0;

  // Blocks the calling thread for the duration (a manual clock advances instead).
  virtual void sleep_for(Duration d) = 0;

  // Waits on `cv` (whose mutex `lock` holds) until it is notified, `deadline` has
  // passed on this clock, or spuriously; the caller re-checks its condition and the
  // time in a loop, as with any condition variable. MonotonicTime::max() waits for a
  // notification only. A manual clock wakes the waiter whenever it is advanced, so a
  // queue must not be destroyed while another thread is advancing its clock.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonotonicTime deadline) = 0;
};

// The process's real clock (steady and system clocks of the C++ library).
Clock& system_clock();

}  // namespace kiroe::platform
