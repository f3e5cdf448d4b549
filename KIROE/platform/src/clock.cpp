// The real clock: the C++ library's steady and system clocks.
#include "kiroe/platform/clock.hpp"

#include <thread>

namespace kiroe::platform {
namespace {

// Passes each call to the standard clocks, behind one stateless instance that the whole process
// shares.
class SystemClock final : public Clock {
 public:
  MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
  WallTime wall_now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(Duration d) override { std::this_thread::sleep_for(d); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, MonotonicTime deadline) override {
    // max() means no deadline, so wait without a timeout rather than risk overflow in the
    // library's time arithmetic. Either wait may wake early; callers must recheck their condition.
    if (deadline == MonotonicTime::max()) {
      cv.wait(lock);
    } else {
      cv.wait_until(lock, deadline);
    }
  }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace kiroe::platform
