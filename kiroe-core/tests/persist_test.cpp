// The persistence thread's timing and save rules, run with short timings so that the
// waits stay small. Every check waits for an event with a generous limit rather than
// sleeping a fixed time and hoping, so slow sanitizer builds do not make it flaky.
#include "kiroe/core/persist.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "kiroe/util/file_io.hpp"

#include "test_dir.hpp"

namespace kiroe::core {
namespace {

using namespace std::chrono_literals;
using test::TestDir;

class PersistLoop : public ::testing::Test {
 protected:
  void start(PersistTiming timing) {
    auto [tx, rx] = PersistChannel::make();
    tx_.emplace(std::move(tx));
    thread_ = std::thread([this, rx = std::move(rx), timing]() mutable {
      ended_by_shutdown_ = persist_loop(std::move(rx), dir_.path(), store_, config_, timing);
      finished_ = true;
    });
  }
  void TearDown() override {
    tx_.reset();
    if (thread_.joinable()) thread_.join();
  }
  void learn(const char* surface) {
    store_->write([&](dict::UserStore& s) { s.record_commit_at("かぶ", surface, 1'700'000'000); });
  }
  bool learning_saved() const { return dir_.exists("learning.tsv"); }
  // Polls until the condition holds or the limit passes.
  template <class F>
  static bool within(std::chrono::milliseconds limit, F cond) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return cond();
  }
  bool flush() {
    auto ack = std::make_shared<std::promise<void>>();
    auto done = ack->get_future();
    EXPECT_TRUE(tx_->send(PersistFlush{ack}));
    ack.reset();
    return done.wait_for(5s) == std::future_status::ready;
  }

  TestDir dir_;
  SharedUserStore store_ = std::make_shared<Guarded<dict::UserStore>>();
  SharedConfig config_ = std::make_shared<Guarded<EngineConfig>>();
  std::optional<PersistChannel::Sender> tx_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> ended_by_shutdown_{false};
};

TEST_F(PersistLoop, ScheduleSavesAfterQuietSpell) {
  start({.quiet = 300ms, .max_delay = 10s});
  learn("株");
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(tx_->send(PersistSchedule{}));
  ASSERT_TRUE(within(5s, [&] { return learning_saved(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 290ms);
  EXPECT_FALSE(dir_.exists("config.json")) << "a timed save writes the user store only";
  EXPECT_FALSE(store_->read([](const dict::UserStore& s) { return s.learning_dirty(); }));
}

TEST_F(PersistLoop, SteadyStreamStillSavesByTheMaximumDelay) {
  // Requests every 40 ms never leave a 200 ms quiet spell; the save must come anyway.
  start({.quiet = 200ms, .max_delay = 600ms});
  learn("株");
  const auto first = std::chrono::steady_clock::now();
  bool saved_during_stream = false;
  while (std::chrono::steady_clock::now() - first < 3s) {
    ASSERT_TRUE(tx_->send(PersistSchedule{}));
    if (learning_saved()) {
      saved_during_stream = true;
      break;
    }
    std::this_thread::sleep_for(40ms);
  }
  EXPECT_TRUE(saved_during_stream);
  EXPECT_GE(std::chrono::steady_clock::now() - first, 590ms);
}

TEST_F(PersistLoop, FlushSavesEverythingAtOnceAndCoversAPendingSchedule) {
  start({.quiet = 2s, .max_delay = 10s});
  learn("株");
  ASSERT_TRUE(tx_->send(PersistSchedule{}));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(flush());
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1500ms) << "the flush must not wait for the quiet spell";
  EXPECT_TRUE(learning_saved());
  EXPECT_EQ(dir_.read("config.json"), EngineConfig::defaults().to_file_json());
}

TEST_F(PersistLoop, FlushEndsThePendingQuietWait) {
  // The flush's save covers the pending request: learning recorded after it waits for
  // a request of its own instead of being written by a left-over timer.
  start({.quiet = 100ms, .max_delay = 10s});
  learn("株");
  ASSERT_TRUE(tx_->send(PersistSchedule{}));
  ASSERT_TRUE(flush());
  learn("蕪");
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(dir_.read("learning.tsv").find("蕪"), std::string::npos);
  ASSERT_TRUE(tx_->send(PersistSchedule{}));
  EXPECT_TRUE(within(5s, [&] { return dir_.read("learning.tsv").find("蕪") != std::string::npos; }));
}

TEST_F(PersistLoop, FlushWithNothingLearntWritesOnlyTheConfiguration) {
  start({});
  ASSERT_TRUE(flush());
  EXPECT_TRUE(dir_.exists("config.json"));
  EXPECT_FALSE(learning_saved());
}

TEST_F(PersistLoop, ShutdownSavesBothAndEnds) {
  start({.quiet = 5s, .max_delay = 10s});
  learn("株");
  ASSERT_TRUE(tx_->send(PersistSchedule{}));
  ASSERT_TRUE(tx_->send(PersistShutdown{}));
  ASSERT_TRUE(within(5s, [&] { return finished_.load(); }));
  EXPECT_TRUE(ended_by_shutdown_);
  EXPECT_TRUE(learning_saved());
  EXPECT_TRUE(dir_.exists("config.json"));
  EXPECT_FALSE(tx_->send(PersistSchedule{})) << "sending to an ended thread fails";
}

TEST_F(PersistLoop, ClosingTheChannelEndsTheLoopWithoutTheFinalSave) {
  start({});
  tx_.reset();
  ASSERT_TRUE(within(5s, [&] { return finished_.load(); }));
  EXPECT_FALSE(ended_by_shutdown_);
}

TEST_F(PersistLoop, FailedWriteIsRetriedByTheNextSave) {
  start({.quiet = 20ms, .max_delay = 1s});
  // A directory in the file's place makes the rename fail.
  std::filesystem::create_directory(dir_ / "learning.tsv");
  learn("株");
  ASSERT_TRUE(tx_->send(PersistSchedule{}));
  ASSERT_TRUE(flush());  // the timed save (or this flush) failed: the store stays dirty
  EXPECT_TRUE(store_->read([](const dict::UserStore& s) { return s.learning_dirty(); }));
  std::filesystem::remove(dir_ / "learning.tsv");
  ASSERT_TRUE(flush());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "learning.tsv"));
  EXPECT_NE(dir_.read("learning.tsv").find("株"), std::string::npos);
}

// A disk that takes long to flush must not hold the store's lock: every key of every
// session needs the read lock, and commits need the write lock. The writer is held
// inside its flush until the lookups and a commit on this thread are done.
TEST_F(PersistLoop, ASlowWriteHoldsNoLockOnTheStore) {
  std::promise<void> entered, release;
  auto entered_f = entered.get_future();
  auto release_f = release.get_future().share();
  std::atomic<bool> first{true};
  util::set_atomic_write_hook([&](const std::filesystem::path&) {
    if (first.exchange(false)) {
      entered.set_value();
      release_f.wait();
    }
    return 0;
  });
  start({.quiet = 1ms, .max_delay = 1ms});
  learn("株");
  ASSERT_TRUE(tx_->send(PersistSchedule{}));
  ASSERT_EQ(entered_f.wait_for(10s), std::future_status::ready);

  auto key = std::async(std::launch::async,
                        [&] { return store_->read([](const dict::UserStore& s) { return s.learning().size(); }); });
  auto commit = std::async(std::launch::async, [&] { learn("蕪"); });
  const bool key_done = key.wait_for(10s) == std::future_status::ready;
  const bool commit_done = commit.wait_for(10s) == std::future_status::ready;
  release.set_value();
  util::set_atomic_write_hook({});
  EXPECT_TRUE(key_done) << "a lookup waited for the disk";
  EXPECT_TRUE(commit_done) << "a commit waited for the disk";

  // The commit made during the slow write is saved by a later save, not lost.
  ASSERT_TRUE(tx_->send(PersistSchedule{}));
  ASSERT_TRUE(flush());
  EXPECT_NE(dir_.read("learning.tsv").find("蕪"), std::string::npos);
}

TEST(PersistChannel, SendFailsOnceTheReceiverIsGoneAndBreaksPendingAcks) {
  auto [tx, rx] = PersistChannel::make();
  auto ack = std::make_shared<std::promise<void>>();
  auto done = ack->get_future();
  ASSERT_TRUE(tx.send(PersistFlush{std::move(ack)}));
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(PersistSchedule{}));
  // The queued flush was dropped: its waiter wakes at once instead of timing out.
  ASSERT_EQ(done.wait_for(0s), std::future_status::ready);
  EXPECT_THROW(done.get(), std::future_error);
}

}  // namespace
}  // namespace kiroe::core
