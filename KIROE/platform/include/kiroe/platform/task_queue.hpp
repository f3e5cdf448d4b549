// Queues of blocks with timers: the main queue (RunLoop on the main thread) and, built
// on the same TimerQueue, the serial queues of the services.
//
// TaskQueue is what callers see: post a block to run later on the queue's thread, ask
// whether the caller is already on it, and schedule one-shot or repeating timers on
// the queue's clock. Blocks and timers run one at a time, in order: posted blocks in
// the order they were posted, timers by due time (ties in the order scheduled).
// All members are thread-safe; a cancelled timer never runs again, also when it is
// cancelled from inside another block on the same queue.
#pragma once

#include <cstdint>
#include <functional>

#include "kiroe/platform/clock.hpp"

namespace kiroe::platform {

using Task = std::function<void()>;

// Identifies a scheduled timer; 0 is never a valid id.
using TimerId = std::uint64_t;

class TaskQueue {
 public:
  virtual ~TaskQueue() = default;

  virtual void post(Task task) = 0;
  // True when called from the thread that runs this queue's blocks.
  virtual bool is_current() const = 0;

  virtual TimerId schedule_after(Duration delay, Task task) = 0;
  // Fires first after `interval`, then every `interval`; fires missed while the queue
  // was busy are coalesced into one. Intervals below 1 ms count as 1 ms.
  virtual TimerId schedule_repeating(Duration interval, Task task) = 0;
  // Unknown, fired or already cancelled ids are ignored.
  virtual void cancel(TimerId id) = 0;

  virtual Clock& clock() const = 0;
};

}  // namespace kiroe::platform
