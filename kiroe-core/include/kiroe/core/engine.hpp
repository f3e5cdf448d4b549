// KiroeEngine: the one process-wide object every session shares. It owns the active
// dictionary, the user store, the configuration, the profile with its compiled hints,
// the optional reranking model, the recent-conversion list and the persistence thread.
//
// Ownership: created behind a std::shared_ptr; the C interface's engine handle holds
// one reference and every session another, so the engine lives until the last goes.
// Its end sends the persistence thread a final Shutdown, waits for it, and saves the
// user store and configuration itself when the thread is not there to do it; save
// requests made while the thread is gone are likewise carried out by their callers.
//
// Threads: every member may be called from any thread. Each field has its own lock and
// at most three are ever held together, always in this order: the user store's read
// lock, the reranker slot's read lock (only to copy the reference), the reranker's own
// mutex (inside scoring). The dictionary and model are swapped whole: readers copy the
// shared reference and work outside the lock, so a reload never waits for a
// conversion and a conversion finishes on the objects it took.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <kiroe/core/config.hpp>
#include <kiroe/core/guarded.hpp>
#include <kiroe/core/persist.hpp>
#include <kiroe/core/profile.hpp>
#include <kiroe/core/recent.hpp>
#include <kiroe/dict/dictionary.hpp>
#include <kiroe/dict/user_store.hpp>
#include <kiroe/lattice/types.hpp>
#include <kiroe/reranker/reranker.hpp>

namespace kiroe::core {

// Knobs for tests; the defaults are what the product runs with.
struct EngineOptions {
  PersistTiming persist_timing{};
  // false leaves the engine without its persistence thread, as when starting it fails.
  bool start_persist_thread = true;
};

class KiroeEngine {
 public:
  static constexpr std::size_t kMaxRecent = 20;

  // Never fails: every file that cannot be loaded falls back to its default. With a
  // data directory it loads the user store, "config.json", "profile.json" and the
  // model "models/active_reranker.gguf" (when it is a regular file), then starts the
  // persistence thread.
  static std::shared_ptr<KiroeEngine> create(dict::Dictionary dictionary, std::optional<std::filesystem::path> data_dir,
                                             EngineOptions options = {});

  KiroeEngine(const KiroeEngine&) = delete;
  KiroeEngine& operator=(const KiroeEngine&) = delete;
  ~KiroeEngine();

  const std::optional<std::filesystem::path>& data_dir() const { return data_dir_; }

  // ---- snapshots ------------------------------------------------------------------
  std::shared_ptr<const dict::Dictionary> active_dict() const;
  std::shared_ptr<const reranker::NeuralReranker> active_reranker() const;
  // The user store behind its lock; conversions hold its read lock for a whole rebuild.
  Guarded<dict::UserStore>& user_store() const { return *user_store_; }

  // ---- persistence ----------------------------------------------------------------
  // Asks for a save of the learning once commits pause; never waits. When the
  // persistence thread is gone (it died or never started), the learning is saved here
  // on the caller's thread instead, so it is not held in memory only until the engine
  // ends, which for a process-wide engine may be never. Call it without holding the
  // user store's lock.
  void schedule_persist() const;
  // Saves the user store and the configuration now, waiting at most 2 s; without the
  // persistence thread the save runs on the caller's thread.
  void flush_now() const;

  // ---- configuration --------------------------------------------------------------
  // A copy; the defaults when a writer failed while holding the lock.
  EngineConfig get_config() const;
  // Replaces the whole configuration and writes "config.json"; false (nothing changed)
  // when the text cannot be read. A failed write still returns true.
  bool update_config_json(std::string_view json);

  // ---- profile --------------------------------------------------------------------
  UserProfile get_profile() const;
  std::string get_profile_json() const;
  // Validates, saves, compiles and then installs; the normalised profile's compact JSON,
  // or the message of the first step that failed (nothing changed).
  std::expected<std::string, std::string> update_profile_json(std::string_view json);
  // The compiled hints, absent while the profile is disabled.
  std::shared_ptr<const lattice::ProfileHints> active_profile_hints() const;

  // ---- dictionaries and model -----------------------------------------------------
  // `version` blank or absent: the label "bundled". The active overlay is carried over.
  std::expected<void, std::string> reload_base_dict(const std::filesystem::path& path,
                                                    std::optional<std::string_view> version);
  // The overlay's version text.
  std::expected<std::string, std::string> reload_overlay_dict(const std::filesystem::path& path);
  void clear_overlay_dict();
  bool load_reranker(const std::filesystem::path& path);
  void unload_reranker();
  std::optional<reranker::RerankerInfo> get_reranker_info() const;
  std::string dict_info_json() const;
  std::string reranker_info_json() const;

  // ---- user data ------------------------------------------------------------------
  bool add_user_dict_entry(std::string_view reading, std::string_view surface, std::optional<std::string_view> note);
  bool update_user_dict_entry(std::string_view old_reading, std::string_view old_surface, std::string_view new_reading,
                              std::string_view new_surface, std::optional<std::string_view> note);
  bool remove_user_dict_entry(std::string_view reading, std::string_view surface);
  void reload_user_dict();
  std::string list_user_dict_json() const;
  // The number of words imported, -1 when the text is refused or the write fails.
  std::int32_t import_user_dict_tsv(std::string_view text);
  std::string list_learning_json() const;
  bool remove_learning_entry(std::string_view reading, std::string_view surface);
  bool clear_learning();

  void record_recent_conversion(RecentConversionRecord record);
  std::string recent_conversions_json() const;
  void clear_recent_conversions();

 private:
  // Writes a snapshot taken under the user store's lock; answers false for none.
  bool save_user_dict_outside_lock(std::optional<dict::UserStore::SaveSnapshot> snapshot);
  KiroeEngine() = default;
  // The thread's save, made by the caller when no thread can take the request.
  void save_without_thread(bool with_config) const noexcept;

  std::shared_ptr<const dict::Dictionary> dict_;
  mutable std::shared_mutex dict_mutex_;
  SharedUserStore user_store_;
  SharedConfig config_;
  struct ProfileSlot {
    UserProfile profile;
    std::shared_ptr<const lattice::ProfileHints> hints;
  };
  Guarded<ProfileSlot> profile_;
  std::optional<std::filesystem::path> data_dir_;
  std::shared_ptr<const reranker::NeuralReranker> reranker_;
  mutable std::shared_mutex reranker_mutex_;
  Guarded<std::vector<RecentConversionRecord>> recent_;  // newest first
  std::optional<PersistChannel::Sender> persist_tx_;
  std::optional<std::thread> persist_thread_;
  // Set by the thread once its Shutdown save is done; when it never is (the thread
  // died or never ran), the engine's end saves by itself so no learning is lost.
  std::shared_ptr<std::atomic<bool>> persist_final_saved_;
};

}  // namespace kiroe::core
