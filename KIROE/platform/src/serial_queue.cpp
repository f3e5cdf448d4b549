/*
 * Runs tasks one at a time on a thread of its own, taking them from a timer queue shared with
 * callers under mu_. Callers add work and signal work_cv_; the worker takes a task, runs it
 * unlocked and signals idle_cv_, on which wait_idle() sleeps. Destruction ends the loop after the
 * current task, and whatever is still queued is dropped.
 */
#include "kiroe/platform/serial_queue.hpp"

namespace kiroe::platform {
namespace {
constexpr Duration kMinInterval = std::chrono::milliseconds(1);
}

// The thread starts inside the initializer list, so the members run() uses must be declared before
// thread_.
SerialQueue::SerialQueue(std::string label, Clock& clock)
    : label_(std::move(label)), timers_(clock), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  work_cv_.notify_all();
  // The join waits for a running task, so the queue must not be destroyed from one of its own
  // tasks.
  thread_.join();
}

void SerialQueue::post(Task task) {
  {
    std::lock_guard lock(mu_);
    timers_.post(std::move(task));
  }
  work_cv_.notify_all();
}

bool SerialQueue::is_current() const { return std::this_thread::get_id() == thread_.get_id(); }

TimerId SerialQueue::schedule_after(Duration delay, Task task) {
  TimerId id;
  {
    std::lock_guard lock(mu_);
    id = timers_.schedule(delay, std::nullopt, std::move(task));
  }
  work_cv_.notify_all();
  return id;
}

TimerId SerialQueue::schedule_repeating(Duration interval, Task task) {
  TimerId id;
  {
    std::lock_guard lock(mu_);
    const Duration step = interval < kMinInterval ? kMinInterval : interval;
    id = timers_.schedule(step, step, std::move(task));
  }
  work_cv_.notify_all();
  return id;
}

void SerialQueue::cancel(TimerId id) {
  {
    std::lock_guard lock(mu_);
    timers_.cancel(id);
  }
  // Removing a timer that was already due can make the queue idle, so waiters must check again.
  idle_cv_.notify_all();
}

bool SerialQueue::idle_locked() const {
  // A timer due later does not count as work, but one due exactly now does, matching take_next().
  // A taken task has left the queue, hence running_block_.
  return !running_block_ && !timers_.has_posted() && timers_.next_due() > timers_.clock().now();
}

void SerialQueue::wait_idle() {
  std::unique_lock lock(mu_);
  // The worker notifies after every block; a manual clock's advance wakes this waiter
  // too, so a timer that just fell due is seen as pending work.
  while (!idle_locked()) timers_.clock().wait_until(lock, idle_cv_, MonotonicTime::max());
}

std::size_t SerialQueue::pending_timer_count() const {
  std::lock_guard lock(mu_);
  return timers_.timer_count();
}

void SerialQueue::run() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (auto task = timers_.take_next()) {
      running_block_ = true;
      lock.unlock();
      (*task)();
      lock.lock();
      running_block_ = false;
      idle_cv_.notify_all();
      continue;
    }
    idle_cv_.notify_all();
    timers_.clock().wait_until(lock, work_cv_, timers_.next_due());
  }
}

}  // namespace kiroe::platform
