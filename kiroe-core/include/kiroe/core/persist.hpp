// Background saving of what commits learn: the request channel and the body of the
// thread "kiroe-persist".
//
// A commit only sends PersistMsg::Schedule and returns; the thread writes the user
// store's learning files once requests have been quiet for a while, and at the latest
// `max_delay` after the first unsaved request, so someone typing without pause still
// has their learning on disk within seconds. Flush saves the user store and the
// configuration at once and acknowledges; Shutdown does the same and ends the thread.
//
// The thread holds references to the user store and the configuration only, never to
// the engine, so the engine's last reference is never dropped on it. It takes the
// store's write lock and the configuration's read lock one after the other, never both,
// and holds the store's lock only to copy out what to write, never while writing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <kiroe/core/config.hpp>
#include <kiroe/core/guarded.hpp>
#include <kiroe/dict/user_store.hpp>

namespace kiroe::core {

struct PersistSchedule {};
struct PersistFlush {
  // Fulfilled once the save is done; absent when nobody waits.
  std::shared_ptr<std::promise<void>> ack;
};
struct PersistShutdown {};
using PersistMsg = std::variant<PersistSchedule, PersistFlush, PersistShutdown>;

// An unbounded channel with one sending and one receiving end. Sending never blocks
// and fails once the receiver is gone; the receiver sees the channel closed once the
// sender is gone and every queued message has been taken.
class PersistChannel {
 public:
  class Sender;
  class Receiver;
  static std::pair<Sender, Receiver> make();

  enum class RecvStatus { Message, Timeout, Closed };

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<PersistMsg> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept;
    ~Sender();
    // false when the receiver is gone (the thread ended or never started).
    bool send(PersistMsg msg) const;

   private:
    friend class PersistChannel;
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    void close();
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept;
    ~Receiver();
    // Waits without limit; nullopt once the channel is closed and empty.
    std::optional<PersistMsg> recv();
    // Waits until `deadline` at most.
    RecvStatus recv_until(std::chrono::steady_clock::time_point deadline, PersistMsg& out);

   private:
    friend class PersistChannel;
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    void close();
    std::shared_ptr<State> state_;
  };
};

struct PersistTiming {
  // A save follows once no request has arrived for this long...
  std::chrono::milliseconds quiet{350};
  // ...or at the latest this long after the first request it covers.
  std::chrono::milliseconds max_delay{3000};
};

using SharedUserStore = std::shared_ptr<Guarded<dict::UserStore>>;
using SharedConfig = std::shared_ptr<Guarded<EngineConfig>>;

// One save: the user store's changed learning files, then (with_config) the whole
// configuration. Errors are dropped: the store keeps its change marks, so the next
// save writes the file again.
void flush_to_disk(const std::filesystem::path& data_dir, Guarded<dict::UserStore>& store,
                   const Guarded<EngineConfig>& config, bool with_config);

// The thread's body; returns after Shutdown or when the channel closes. Returns true
// when it ended by handling Shutdown (its final save done).
bool persist_loop(PersistChannel::Receiver rx, std::filesystem::path data_dir, SharedUserStore store,
                  SharedConfig config, PersistTiming timing = {});

}  // namespace kiroe::core
