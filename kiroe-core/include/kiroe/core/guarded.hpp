// A value behind a reader-writer lock that remembers a writer's failure.
//
// When a write operation throws while it holds the lock, the lock is released as
// usual and the fault mark is set: the value may be half-changed. Most engine code
// goes on using the value as it finds it; the configuration and profile readers check
// `faulted()` and answer their defaults instead. Every write advances `generation()`,
// so a reader can tell whether the value may have changed since it last looked (a
// session's conversion cache does). Readers and writers run the given
// function under the lock, so nothing borrowed from the value may outlive the call.
// Thread-safe; never take the read lock twice on one thread (a waiting writer would
// deadlock it).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace kiroe::core {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }

  template <class F>
  decltype(auto) write(F&& f) {
    std::unique_lock lock(mutex_);
    generation_.fetch_add(1, std::memory_order_relaxed);
    try {
      return std::forward<F>(f)(value_);
    } catch (...) {
      faulted_.store(true, std::memory_order_release);
      throw;
    }
  }

  bool faulted() const { return faulted_.load(std::memory_order_acquire); }
  // Writes so far; stable while the caller holds the read lock.
  std::uint64_t generation() const { return generation_.load(std::memory_order_relaxed); }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
  std::atomic<bool> faulted_{false};
  std::atomic<std::uint64_t> generation_{0};
};

}  // namespace kiroe::core
