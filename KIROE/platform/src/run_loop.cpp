// The timer bookkeeping and the run loop built on it.
#include "kiroe/platform/run_loop.hpp"

#include <algorithm>

namespace kiroe::platform {
namespace {
// Floor for repeat intervals. With a zero repeat, a timer would be due again the moment it fired,
// and run_pending() would never finish while the clock stood still.
constexpr Duration kMinInterval = std::chrono::milliseconds(1);
}

// Each timer sits in two maps: due_ orders ids by time, and by_id_ keeps the matching key so that
// cancel() can find the due_ entry. Both must change together.
TimerId TimerQueue::schedule(Duration delay, std::optional<Duration> repeat, Task task) {
  if (repeat) repeat = std::max(*repeat, kMinInterval);
  const TimerId id = next_id_++;
  // A negative delay counts as zero. The sequence number keeps keys distinct, so timers due at the
  // same instant run in the order they were scheduled.
  const Key key{clock_->now() + std::max(delay, Duration::zero()), next_seq_++};
  due_.emplace(key, id);
  by_id_.emplace(id, std::pair{key, Timer{repeat, std::make_shared<Task>(std::move(task))}});
  return id;
}

bool TimerQueue::cancel(TimerId id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  due_.erase(it->second.first);
  by_id_.erase(it);
  return true;
}

// Posted tasks go before due timers, one task per call. A timer is rescheduled or removed before
// its task runs, so the task sees the queue already updated.
std::optional<Task> TimerQueue::take_next() {
  if (!posted_.empty()) {
    Task t = std::move(posted_.front());
    posted_.pop_front();
    return t;
  }
  if (due_.empty()) return std::nullopt;
  const MonotonicTime now = clock_->now();
  auto first = due_.begin();
  if (first->first.first > now) return std::nullopt;
  const TimerId id = first->second;
  due_.erase(first);
  auto it = by_id_.find(id);
  Timer& timer = it->second.second;
  std::shared_ptr<Task> task = timer.task;
  if (timer.repeat) {
    // Fires missed while the queue was busy collapse into this one.
    MonotonicTime next = it->second.first.first + *timer.repeat;
    // With a 10 ms repeat due at 100, a take at 104 gives 110 and keeps the rhythm; a take at 135
    // finds 110 already past and gives 145.
    if (next <= now) next = now + *timer.repeat;
    const Key key{next, next_seq_++};
    it->second.first = key;
    due_.emplace(key, id);
  } else {
    by_id_.erase(it);
  }
  // The shared task lets a repeating timer cancel itself while it runs.
  return Task([task] { (*task)(); });
}

MonotonicTime TimerQueue::next_due() const { return due_.empty() ? MonotonicTime::max() : due_.begin()->first.first; }

RunLoop::RunLoop(Clock& clock) : timers_(clock), owner_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() = default;

void RunLoop::post(Task task) {
  {
    std::lock_guard lock(mu_);
    timers_.post(std::move(task));
  }
  cv_.notify_all();
}

bool RunLoop::is_current() const { return owner_.load() == std::this_thread::get_id(); }

TimerId RunLoop::schedule_after(Duration delay, Task task) {
  TimerId id;
  {
    std::lock_guard lock(mu_);
    id = timers_.schedule(delay, std::nullopt, std::move(task));
  }
  cv_.notify_all();
  return id;
}

TimerId RunLoop::schedule_repeating(Duration interval, Task task) {
  TimerId id;
  {
    std::lock_guard lock(mu_);
    id = timers_.schedule(interval < kMinInterval ? kMinInterval : interval, interval, std::move(task));
  }
  cv_.notify_all();
  return id;
}

// No wake-up is needed: a loop waiting for the cancelled timer wakes at the old time, finds
// nothing due and waits again.
void RunLoop::cancel(TimerId id) {
  std::lock_guard lock(mu_);
  timers_.cancel(id);
}

void RunLoop::claim_current_thread() { owner_.store(std::this_thread::get_id()); }

void RunLoop::run() {
  claim_current_thread();
  std::unique_lock lock(mu_);
  while (!stop_requested_) {
    if (auto task = timers_.take_next()) {
      // Tasks run unlocked because they may call post(), schedule_after(), cancel() or stop(),
      // which take mu_ themselves.
      lock.unlock();
      (*task)();
      lock.lock();
      continue;
    }
    timers_.clock().wait_until(lock, cv_, timers_.next_due());
  }
  // Cleared on the way out so that run() can be called again. A stop() made before run() therefore
  // ends that next run before it takes a task.
  stop_requested_ = false;
}

void RunLoop::stop() {
  {
    std::lock_guard lock(mu_);
    stop_requested_ = true;
  }
  cv_.notify_all();
}

std::size_t RunLoop::run_pending() {
  claim_current_thread();
  std::size_t ran = 0;
  std::unique_lock lock(mu_);
  // Tasks posted by a running task are taken in the same call. A stop request is neither checked
  // nor cleared here.
  while (auto task = timers_.take_next()) {
    lock.unlock();
    (*task)();
    ++ran;
    lock.lock();
  }
  return ran;
}

std::size_t RunLoop::pending_timer_count() const {
  std::lock_guard lock(mu_);
  return timers_.timer_count();
}

}  // namespace kiroe::platform
