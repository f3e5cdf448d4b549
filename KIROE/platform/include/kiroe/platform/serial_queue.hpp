// SerialQueue: a TaskQueue with its own thread, for the services' background work (a
// dictionary check that downloads for a minute must not hold up the main thread).
// Blocks and timers run one at a time in the order TaskQueue promises, on the queue's
// clock: with a ManualClock the timers fall due only when a test advances it.
//
// Thread-safe. Destruction lets the running block finish, drops what is still queued
// and joins the thread; it must not happen from a block of the queue itself.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "kiroe/platform/run_loop.hpp"
#include "kiroe/platform/task_queue.hpp"

namespace kiroe::platform {

class SerialQueue final : public TaskQueue {
 public:
  explicit SerialQueue(std::string label, Clock& clock = system_clock());
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  void post(Task task) override;
  bool is_current() const override;
  TimerId schedule_after(Duration delay, Task task) override;
  TimerId schedule_repeating(Duration interval, Task task) override;
  void cancel(TimerId id) override;
  Clock& clock() const override { return timers_.clock(); }

  // Blocks until no block runs, none is posted and no timer is due at the clock's
  // current time. Tests call it after posting or after advancing a ManualClock.
  void wait_idle();

  std::size_t pending_timer_count() const;

 private:
  void run();
  bool idle_locked() const;

  const std::string label_;
  mutable std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable idle_cv_;
  TimerQueue timers_;
  bool running_block_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kiroe::platform
