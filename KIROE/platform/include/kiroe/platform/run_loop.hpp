// RunLoop: a TaskQueue whose blocks run on the thread that calls run() (the main
// thread in the application) or, in tests, on the thread that calls run_pending().
//
// TimerQueue is the loop's bookkeeping without a thread: posted blocks, timers keyed
// on a Clock, and take_next() handing out the next block that is due. Serial queues
// are built from it the same way RunLoop is: a thread, a mutex and condition variable,
// and Clock::wait_until for the next due time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "kiroe/platform/task_queue.hpp"

namespace kiroe::platform {

// Not thread-safe by itself: the owner guards it with its mutex.
class TimerQueue {
 public:
  explicit TimerQueue(Clock& clock) : clock_(&clock) {}

  void post(Task task) { posted_.push_back(std::move(task)); }
  TimerId schedule(Duration delay, std::optional<Duration> repeat, Task task);
  // True when the timer was pending.
  bool cancel(TimerId id);

  // The next block to run now: the oldest posted block first, else the earliest timer
  // whose due time has passed (a repeating timer is rescheduled before it is handed
  // out, so it may cancel itself). nullopt when nothing is due.
  std::optional<Task> take_next();
  // When the earliest timer is due; MonotonicTime::max() without timers. Posted blocks
  // are reported by has_posted().
  MonotonicTime next_due() const;
  bool has_posted() const { return !posted_.empty(); }
  std::size_t timer_count() const { return by_id_.size(); }

  Clock& clock() const { return *clock_; }

 private:
  struct Timer {
    std::optional<Duration> repeat;
    std::shared_ptr<Task> task;
  };
  using Key = std::pair<MonotonicTime, std::uint64_t>;  // due time, order of scheduling

  Clock* clock_;
  std::deque<Task> posted_;
  std::map<Key, TimerId> due_;
  std::map<TimerId, std::pair<Key, Timer>> by_id_;
  std::uint64_t next_seq_ = 0;
  TimerId next_id_ = 1;
};

class RunLoop final : public TaskQueue {
 public:
  // The loop belongs to the constructing thread until run() or run_pending() is called
  // from another one.
  explicit RunLoop(Clock& clock = system_clock());
  ~RunLoop() override;
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  void post(Task task) override;
  bool is_current() const override;
  TimerId schedule_after(Duration delay, Task task) override;
  TimerId schedule_repeating(Duration interval, Task task) override;
  void cancel(TimerId id) override;
  Clock& clock() const override { return timers_.clock(); }

  // Runs blocks and timers as they fall due until stop() is called (from any thread
  // or from a block). Returns at once when stop() came first.
  void run();
  void stop();

  // Runs everything that is due now, including blocks posted meanwhile, and returns
  // the number of blocks run. Tests call it after advancing their ManualClock.
  std::size_t run_pending();

  std::size_t pending_timer_count() const;

 private:
  void claim_current_thread();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  TimerQueue timers_;
  bool stop_requested_ = false;
  std::atomic<std::thread::id> owner_;
};

}  // namespace kiroe::platform
