// Engine creation and end, the snapshot accessors, persistence requests, and the
// configuration and profile operations.
#include "kiroe/core/engine.hpp"

#include <pthread.h>

#include <future>
#include <system_error>

namespace kiroe::core {
namespace {

constexpr std::chrono::seconds kFlushWait{2};

std::shared_ptr<const lattice::ProfileHints> hints_for(const UserProfile& profile) {
  if (!profile.enabled) return nullptr;
  return std::make_shared<const lattice::ProfileHints>(profile.compile());
}

}  // namespace

std::shared_ptr<KiroeEngine> KiroeEngine::create(dict::Dictionary dictionary,
                                                 std::optional<std::filesystem::path> data_dir, EngineOptions options) {
  std::shared_ptr<KiroeEngine> engine(new KiroeEngine());
  KiroeEngine& e = *engine;

  dict::UserStore store;
  EngineConfig config;
  UserProfile profile;
  if (data_dir) {
    store = dict::UserStore::load_from_dir(*data_dir);
    config = EngineConfig::load(*data_dir);
    profile = UserProfile::load_from_dir(*data_dir);
  }
  auto hints = hints_for(profile);

  if (data_dir) {
    // The model is loaded whatever the reranker setting says: the setting only
    // decides at conversion time, so switching it on needs no reload.
    const auto model = *data_dir / "models" / "active_reranker.gguf";
    std::error_code ec;
    if (std::filesystem::is_regular_file(model, ec)) {
      if (auto loaded = reranker::NeuralReranker::load_from_path(model)) e.reranker_ = std::move(*loaded);
    }
  }

  e.dict_ = std::make_shared<const dict::Dictionary>(std::move(dictionary));
  e.user_store_ = std::make_shared<Guarded<dict::UserStore>>(std::move(store));
  e.config_ = std::make_shared<Guarded<EngineConfig>>(std::move(config));
  e.profile_.write([&](ProfileSlot& slot) {
    slot.profile = std::move(profile);
    slot.hints = std::move(hints);
  });
  e.data_dir_ = std::move(data_dir);
  e.recent_.write([](std::vector<RecentConversionRecord>& list) { list.reserve(kMaxRecent + 1); });

  if (e.data_dir_) {
    auto [tx, rx] = PersistChannel::make();
    e.persist_tx_.emplace(std::move(tx));
    e.persist_final_saved_ = std::make_shared<std::atomic<bool>>(false);
    if (options.start_persist_thread) {
      try {
        e.persist_thread_.emplace([rx = std::move(rx), dir = *e.data_dir_, store = e.user_store_, cfg = e.config_,
                                   done = e.persist_final_saved_, timing = options.persist_timing]() mutable {
          pthread_setname_np(pthread_self(), "kiroe-persist");
          try {
            if (persist_loop(std::move(rx), std::move(dir), std::move(store), std::move(cfg), timing))
              done->store(true);
          } catch (...) {
            // The thread ends; the engine's end notices the missing final save.
          }
        });
      } catch (const std::system_error&) {
        // Without the thread, requests fail to send and their callers save instead.
      }
    }
    // When no thread took it, the receiver dies here and every later send fails.
  }
  return engine;
}

KiroeEngine::~KiroeEngine() {
  if (persist_tx_) {
    (void)persist_tx_->send(PersistShutdown{});
    persist_tx_.reset();  // closes the channel
  }
  if (persist_thread_) {
    if (persist_thread_->joinable()) persist_thread_->join();
    persist_thread_.reset();
  }
  // A thread that died, or never started, made no final save: make it here rather than
  // lose what was learnt since the last one.
  if (data_dir_ && persist_final_saved_ && !persist_final_saved_->load()) save_without_thread(true);
}

std::shared_ptr<const dict::Dictionary> KiroeEngine::active_dict() const {
  std::shared_lock lock(dict_mutex_);
  return dict_;
}

std::shared_ptr<const reranker::NeuralReranker> KiroeEngine::active_reranker() const {
  std::shared_lock lock(reranker_mutex_);
  return reranker_;
}

void KiroeEngine::save_without_thread(bool with_config) const noexcept {
  try {
    flush_to_disk(*data_dir_, *user_store_, *config_, with_config);
  } catch (...) {
    // The request fails quietly, as a lost message to the thread would; the store
    // keeps its change marks, so a later save still writes the data.
  }
}

void KiroeEngine::schedule_persist() const {
  if (!persist_tx_) return;
  if (!persist_tx_->send(PersistSchedule{})) save_without_thread(false);
}

void KiroeEngine::flush_now() const {
  if (!persist_tx_) return;
  auto ack = std::make_shared<std::promise<void>>();
  auto done = ack->get_future();
  if (!persist_tx_->send(PersistFlush{std::move(ack)})) {
    save_without_thread(true);
    return;
  }
  // Whether the save finished, timed out or the thread went away is not reported.
  done.wait_for(kFlushWait);
}

// ---- configuration --------------------------------------------------------------------

EngineConfig KiroeEngine::get_config() const {
  if (config_->faulted()) return EngineConfig::defaults();
  return config_->read([](const EngineConfig& c) { return c; });
}

bool KiroeEngine::update_config_json(std::string_view json) {
  if (config_->faulted()) return false;
  const bool replaced = config_->write([&](EngineConfig& c) {
    auto parsed = EngineConfig::from_json(json);
    if (!parsed) return false;
    c = std::move(*parsed);
    return true;
  });
  if (!replaced) return false;
  // The save writes a copy taken after the lock was released; its result does not
  // change the answer, since the new settings are in force either way.
  if (data_dir_) (void)get_config().save(*data_dir_);
  return true;
}

// ---- profile --------------------------------------------------------------------------

UserProfile KiroeEngine::get_profile() const {
  if (profile_.faulted()) return UserProfile{};
  return profile_.read([](const ProfileSlot& s) { return s.profile; });
}

std::string KiroeEngine::get_profile_json() const { return get_profile().to_json().value_or("{}"); }

std::expected<std::string, std::string> KiroeEngine::update_profile_json(std::string_view json) {
  auto profile = UserProfile::from_json(json);
  if (!profile) return std::unexpected("invalid profile JSON: " + profile.error());
  if (auto ok = profile->sanitize_or_err(); !ok) return std::unexpected(std::move(ok.error()));
  // Written before it takes effect: a profile in force is always the one on disk.
  if (data_dir_) {
    if (auto saved = profile->save_to_dir(*data_dir_); !saved) return std::unexpected(std::move(saved.error()));
  }
  auto text = profile->to_json();
  if (!text) return std::unexpected("failed to encode profile JSON: invalid UTF-8");
  auto hints = hints_for(*profile);
  profile_.write([&](ProfileSlot& slot) {
    slot.profile = std::move(*profile);
    slot.hints = std::move(hints);
  });
  return std::move(*text);
}

std::shared_ptr<const lattice::ProfileHints> KiroeEngine::active_profile_hints() const {
  if (profile_.faulted()) return nullptr;
  return profile_.read([](const ProfileSlot& s) { return s.hints; });
}

}  // namespace kiroe::core
