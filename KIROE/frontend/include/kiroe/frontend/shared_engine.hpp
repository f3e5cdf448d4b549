// KiroeSharedEngine: the front end's one door to the conversion engine. It creates
// the engine when it is first used, owns the engine handle, and makes every
// engine-level call; the input controller, menu, panels, settings window and services
// call its methods and never the engine table. Every method hides the engine: texts
// come back decoded into the data models, and every failure (no engine, a NULL text,
// a text that does not decode) becomes the method's neutral value. Nothing throws;
// nothing is logged apart from the two creation messages.
//
// Threads. Engine calls are serialised by one engine lock, held for the whole of each
// call including decoding and releasing the text; no method makes two engine calls in
// one hold or calls another locked method while holding it. The cached configuration
// and the cached reranker facts live behind a separate small lock, so the per-key
// road (get_cached_config, get_cached_reranker_info) never waits behind a long
// dictionary or model reload that holds the engine lock. The session client borrows
// the engine lock only to create its session; the two kinds of lock are never held
// together.
//
// Creation. `create` (and the first use of `shared`) makes the data directory, opens
// the engine on the bundle's dictionary, caches its configuration, and finally hands
// the new bridge itself to the start-up re-application hook (the dictionary updater's
// step that re-applies downloaded dictionaries and the model), which runs on the
// creating thread and returns before creation completes. The hook must use the bridge
// it is given: `shared` is not available until creation has finished.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kiroe/frontend/data_models.hpp"
#include "kiroe/frontend/engine_api.hpp"
#include "kiroe/platform/platform.hpp"
#include "kiroe/platform/system_log.hpp"

namespace kiroe::frontend {

class KiroeSharedEngine;

// The start-up re-application of cached dictionaries and the model; the dictionary
// updater implements it. Called once per bridge, with or without an engine.
class StartupReapplier {
 public:
  virtual ~StartupReapplier() = default;
  virtual void apply_cached_dictionaries(KiroeSharedEngine& bridge) = 0;
};

// Does nothing; the hook until the dictionary updater provides one.
StartupReapplier& no_startup_reapplier();

struct SharedEngineOptions {
  EngineApi* api = nullptr;              // the real engine when null
  platform::SystemLog* log = nullptr;    // standard error when null
  std::filesystem::path data_directory;  // the engine's data folder (created when missing)
  // The bundle's "kiroe.dict"; absent logs the missing-dictionary message and the
  // engine runs on its built-in mini dictionary.
  std::optional<std::filesystem::path> dictionary;
  StartupReapplier* reapplier = nullptr;  // no_startup_reapplier() when null
};

// The options the application uses: the platform's engine data directory, the main
// bundle's "kiroe.dict" resource, the platform's log.
SharedEngineOptions shared_engine_options(const platform::Platform& platform, StartupReapplier& reapplier,
                                          EngineApi& api = real_engine_api());

class KiroeSharedEngine {
 public:
  // The process-wide bridge, created on first use (other threads wait until creation,
  // including the start-up hook, is complete) from the options given to
  // configure_shared, or from the environment's platform root, the main bundle and no
  // hook when none were given.
  static KiroeSharedEngine& shared();
  // Must be called before the first use of shared(); later calls have no effect.
  static void configure_shared(std::function<SharedEngineOptions()> options);

  // A bridge of its own (tests, tools). Destroying it shuts it down.
  static std::unique_ptr<KiroeSharedEngine> create(SharedEngineOptions options);
  ~KiroeSharedEngine();
  KiroeSharedEngine(const KiroeSharedEngine&) = delete;
  KiroeSharedEngine& operator=(const KiroeSharedEngine&) = delete;

  // Set at creation, never changed; read without any lock.
  const std::filesystem::path& data_directory() const { return data_directory_; }

  EngineConfigModel get_config();
  EngineConfigModel get_cached_config() const;
  bool update_config(const EngineConfigModel& config);
  UserProfileModel get_profile();
  bool update_profile(const UserProfileModel& profile);
  DictInfoModel get_dict_info();
  RerankerInfoModel get_reranker_info();
  // The reranker facts last read from the engine (at creation, by get_reranker_info and
  // after every successful load_reranker); unloaded without an engine.
  RerankerInfoModel get_cached_reranker_info() const;
  bool load_reranker(const std::string& path);
  // An absent or empty version passes no version label.
  bool reload_base_dict(const std::string& path, const std::optional<std::string>& version);
  bool reload_overlay_dict(const std::string& path);
  void clear_overlay_dict();
  void reload_user_dict();
  std::vector<UserDictEntryModel> list_user_dict();
  // The note is always passed as a string; the engine treats a blank one as none.
  bool add_user_dict_entry(const std::string& reading, const std::string& surface, const std::string& note);
  bool update_user_dict_entry(const std::string& old_reading, const std::string& old_surface,
                              const std::string& new_reading, const std::string& new_surface,
                              const std::string& new_note);
  bool remove_user_dict_entry(const std::string& reading, const std::string& surface);
  // The whole text of the file to import; the number of words imported, or -1.
  std::int64_t import_user_dict_tsv(const std::string& text);
  std::vector<LearningEntryModel> list_learning();
  bool remove_learning_entry(const std::string& reading, const std::string& surface);
  bool clear_learning();
  std::vector<RecentConversionModel> list_recent_conversions();
  void clear_recent_conversions();
  // Frees the engine (which writes its files); every later call answers its neutral
  // value. Calling it again does nothing.
  void shutdown();

  // Whether there is an engine handle right now.
  bool has_engine() const;
  EngineApi& api() const { return api_; }

 private:
  friend class KiroeSessionClient;
  KiroeSharedEngine(EngineApi& api, std::filesystem::path data_directory);
  // Takes the engine lock and makes a session on the engine; nullptr without one.
  KiroeSessionHandle* new_session();
  void set_cached_config(const EngineConfigModel& c);
  void set_cached_reranker(const RerankerInfoModel& r);

  EngineApi& api_;
  const std::filesystem::path data_directory_;

  mutable std::mutex engine_mu_;
  KiroeEngineHandle* handle_ = nullptr;

  mutable std::mutex cache_mu_;
  EngineConfigModel cached_config_;
  RerankerInfoModel cached_reranker_;
};

}  // namespace kiroe::frontend
