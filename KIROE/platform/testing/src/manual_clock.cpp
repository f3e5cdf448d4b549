// The manual clock and its wake-ups of waiting queues.
#include "kiroe/platform/testing/manual_clock.hpp"

#include <algorithm>

namespace kiroe::platform::testing {

ManualClock::ManualClock()
    : mono_(MonotonicTime(std::chrono::hours(1000))), wall_(WallTime(std::chrono::seconds(1767225600))) {}

MonotonicTime ManualClock::now() const {
  std::lock_guard lock(mu_);
  return mono_;
}

WallTime ManualClock::wall_now() const {
  std::lock_guard lock(mu_);
  return wall_;
}

void ManualClock::sleep_for(Duration d) {
  {
    std::lock_guard lock(mu_);
    sleeps_.push_back(d);
  }
  advance(d);
}

void ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonotonicTime deadline) {
  std::uint64_t token;
  {
    std::lock_guard g(mu_);
    if (mono_ >= deadline) return;
    token = next_token_++;
    waiters_.push_back({lock.mutex(), &cv, token});
  }
  // advance() takes the waiter's mutex before notifying, and the caller holds it from
  // before registering until wait() releases it, so no wake-up is lost.
  cv.wait(lock);
  std::lock_guard g(mu_);
  std::erase_if(waiters_, [token](const Waiter& w) { return w.token == token; });
}

void ManualClock::advance(Duration d) {
  if (d < Duration::zero()) return;
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(mu_);
    mono_ += d;
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
    waiters = waiters_;
  }
  for (const Waiter& w : waiters) {
    std::lock_guard lock(*w.mutex);
    w.cv->notify_all();
  }
}

void ManualClock::set_wall_time(WallTime t) {
  std::lock_guard lock(mu_);
  wall_ = t;
}

std::vector<Duration> ManualClock::sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

}  // namespace kiroe::platform::testing
