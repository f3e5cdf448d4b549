#include "kiroe/core/persist.hpp"

#include <algorithm>

namespace kiroe::core {

// ---- channel ------------------------------------------------------------------------

std::pair<PersistChannel::Sender, PersistChannel::Receiver> PersistChannel::make() {
  auto state = std::make_shared<State>();
  return {Sender(state), Receiver(state)};
}

void PersistChannel::Sender::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_->ready.notify_all();
  state_.reset();
}

PersistChannel::Sender& PersistChannel::Sender::operator=(Sender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

PersistChannel::Sender::~Sender() { close(); }

bool PersistChannel::Sender::send(PersistMsg msg) const {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(msg));
  }
  state_->ready.notify_one();
  return true;
}

void PersistChannel::Receiver::close() {
  if (!state_) return;
  std::deque<PersistMsg> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);
  }
  // Dropping queued Flush messages outside the lock breaks their promises, which
  // wakes any waiter at once instead of after its time-out.
  state_.reset();
}

PersistChannel::Receiver& PersistChannel::Receiver::operator=(Receiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

PersistChannel::Receiver::~Receiver() { close(); }

std::optional<PersistMsg> PersistChannel::Receiver::recv() {
  std::unique_lock lock(state_->mutex);
  state_->ready.wait(lock, [&] { return !state_->queue.empty() || !state_->sender_alive; });
  std::optional<PersistMsg> out;
  if (state_->queue.empty()) return out;
  out.emplace(std::move(state_->queue.front()));
  state_->queue.pop_front();
  return out;
}

PersistChannel::RecvStatus PersistChannel::Receiver::recv_until(std::chrono::steady_clock::time_point deadline,
                                                                PersistMsg& out) {
  std::unique_lock lock(state_->mutex);
  const bool woke =
      state_->ready.wait_until(lock, deadline, [&] { return !state_->queue.empty() || !state_->sender_alive; });
  if (!woke) return RecvStatus::Timeout;
  if (state_->queue.empty()) return RecvStatus::Closed;
  out = std::move(state_->queue.front());
  state_->queue.pop_front();
  return RecvStatus::Message;
}

// ---- saving -------------------------------------------------------------------------

void flush_to_disk(const std::filesystem::path& data_dir, Guarded<dict::UserStore>& store,
                   const Guarded<EngineConfig>& config, bool with_config) {
  // Only the copying happens under the write lock; every key of every session needs
  // the read lock, so writing and flushing under it would freeze typing for as long as
  // the disk takes. A failed write sets the change marks again for the next save.
  auto snapshot = store.write([](dict::UserStore& s) { return s.take_save_snapshot(); });
  bool written = snapshot.files.empty();
  try {
    if (!written) written = dict::UserStore::write_save_snapshot(data_dir, snapshot).has_value();
  } catch (...) {
    // The marks were cleared with the copy: they must come back whatever went wrong.
  }
  if (!written) store.write([&](dict::UserStore& s) { s.restore_unsaved(snapshot); });
  // The configuration stays under its read lock while written: that blocks no reader,
  // and an update_config writing a newer file in between must not be overwritten.
  if (with_config) config.read([&](const EngineConfig& c) { (void)c.save(data_dir); });
}

bool persist_loop(PersistChannel::Receiver rx, std::filesystem::path data_dir, SharedUserStore store,
                  SharedConfig config, PersistTiming timing) {
  using Clock = std::chrono::steady_clock;
  std::optional<PersistMsg> next = rx.recv();
  while (next) {
    PersistMsg msg = std::move(*next);
    next.reset();
    if (std::holds_alternative<PersistSchedule>(msg)) {
      // Wait for a quiet spell, but never past max_delay after the first request:
      // a commit every 300 ms would otherwise keep the save from ever happening.
      const auto first = Clock::now();
      const auto latest = first + timing.max_delay;
      auto deadline = std::min(first + timing.quiet, latest);
      for (;;) {
        PersistMsg m;
        const auto status = rx.recv_until(deadline, m);
        if (status == PersistChannel::RecvStatus::Timeout) {
          flush_to_disk(data_dir, *store, *config, false);
          break;
        }
        if (status == PersistChannel::RecvStatus::Closed) return false;
        if (std::holds_alternative<PersistSchedule>(m)) {
          deadline = std::min(Clock::now() + timing.quiet, latest);
          continue;
        }
        // A Flush or Shutdown saves everything, the pending request included.
        next = std::move(m);
        break;
      }
      if (!next) next = rx.recv();
      continue;
    }
    if (auto* flush = std::get_if<PersistFlush>(&msg)) {
      flush_to_disk(data_dir, *store, *config, true);
      if (flush->ack) flush->ack->set_value();
      next = rx.recv();
      continue;
    }
    // Shutdown.
    flush_to_disk(data_dir, *store, *config, true);
    return true;
  }
  return false;
}

}  // namespace kiroe::core
