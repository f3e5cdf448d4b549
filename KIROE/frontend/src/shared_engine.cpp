// The bridge's creation, its engine-level operations and its two caches.
#include "kiroe/frontend/shared_engine.hpp"

#include <system_error>

#include "kiroe/frontend/lock_marks.hpp"
#include "kiroe/platform/bundle.hpp"
#include "kiroe/platform/platform_paths.hpp"

namespace kiroe::frontend {
namespace {

// Owns the engine handle behind a bridge and passes engine-level operations to it. create()
// resolves the options, makes the data folder, opens the engine, fills both caches and runs the
// startup hook; afterwards each operation locks engine_mu_, gives up with a neutral result if
// handle_ is null, and calls the api. The last known configuration and reranker facts sit behind
// cache_mu_, so they can be read while a long engine call is running. Where both locks are held,
// engine_mu_ is taken first. shared() builds one process-wide bridge lazily from the factory given
// to configure_shared().
class NoStartupReapplier final : public StartupReapplier {
 public:
  void apply_cached_dictionaries(KiroeSharedEngine&) override {}
};

// Holds the engine lock and marks it for the lock checks of the tests.
struct EngineLock {
  explicit EngineLock(std::mutex& mu) : lock(mu) {}
  // Released after mark is destroyed, since members go in reverse order. std::mutex isn't
  // recursive, so a method holding this must not call another that takes it.
  std::lock_guard<std::mutex> lock;
  lock_marks::BridgeLockMark mark;
};

// Common path for engine text replies: wraps raw, then returns the decoded value, or a copy of
// neutral if raw is null or decoding fails. Callers hold engine_mu_ or, in create(), are alone
// with the bridge.
template <class T, class Decode>
T decode_or(EngineApi& api, char* raw, Decode decode, const T& neutral) {
  EngineText text(api, raw);
  if (text.is_null()) return neutral;
  auto decoded = decode(text.view());
  return decoded ? std::move(*decoded) : neutral;
}

// The function-local statics here and below are built on first use, so configure_shared() works
// even from another file's static initialisation.
std::mutex& shared_options_mutex() {
  static std::mutex mu;
  return mu;
}
std::function<SharedEngineOptions()>& shared_options_factory() {
  static std::function<SharedEngineOptions()> f;
  return f;
}

SharedEngineOptions default_shared_options() {
  // Kept for the life of the process, as the bridge they feed is.
  static const platform::Bundle bundle = platform::Bundle::main();
  SharedEngineOptions o;
  if (auto paths = platform::PlatformPaths::from_environment()) {
    o.data_directory = paths->engine_data_directory();
  }
  o.dictionary = bundle.resource_path("kiroe", "dict");
  return o;
}

}  // namespace

StartupReapplier& no_startup_reapplier() {
  static NoStartupReapplier r;
  return r;
}

SharedEngineOptions shared_engine_options(const platform::Platform& platform, StartupReapplier& reapplier,
                                          EngineApi& api) {
  SharedEngineOptions o;
  o.api = &api;
  o.log = &platform.log;
  o.data_directory = platform.paths.engine_data_directory();
  o.dictionary = platform.main_bundle.resource_path("kiroe", "dict");
  o.reapplier = &reapplier;
  return o;
}

KiroeSharedEngine::KiroeSharedEngine(EngineApi& api, std::filesystem::path data_directory)
    : api_(api), data_directory_(std::move(data_directory)) {}

KiroeSharedEngine::~KiroeSharedEngine() { shutdown(); }

// Returns a bridge even when the engine could not be opened: handle_ stays null and the operations
// then answer with their neutral results. Null option pointers select the real api, the stderr log
// and the hook that does nothing.
std::unique_ptr<KiroeSharedEngine> KiroeSharedEngine::create(SharedEngineOptions options) {
  EngineApi& api = options.api != nullptr ? *options.api : real_engine_api();
  platform::SystemLog& log = options.log != nullptr ? *options.log : platform::stderr_log();
  // The hook runs at the end with no lock held, so it may call the bridge's locking methods, and
  // it runs even without an engine.
  StartupReapplier& reapplier = options.reapplier != nullptr ? *options.reapplier : no_startup_reapplier();

  std::unique_ptr<KiroeSharedEngine> bridge(new KiroeSharedEngine(api, options.data_directory));
  std::error_code ec;
  if (!bridge->data_directory_.empty()) {
    // A folder that cannot be made is the engine's to cope with.
    std::filesystem::create_directories(bridge->data_directory_, ec);
  }

  const std::string dict_path = options.dictionary ? options.dictionary->string() : std::string();
  // A missing dictionary is logged but does not stop creation; the engine is then given an empty
  // path.
  if (dict_path.empty()) {
    log.write("[KIROE] ERROR: Bundled dictionary 'kiroe.dict' missing in Bundle.main resources");
  }
  const std::string data_dir = bridge->data_directory_.string();
  // No other thread can see the bridge yet, so creation takes no lock.
  bridge->handle_ = api.engine_new(dict_path.c_str(), data_dir.c_str());
  if (bridge->handle_ == nullptr) {
    log.write("[KIROE] ERROR: kiroe_engine_new returned nil (dictPath='" + dict_path + "', dataDir='" + data_dir +
              "')");
  } else {
    bridge->cached_config_ =
        decode_or(api, api.engine_get_config(bridge->handle_), decode_engine_config, EngineConfigModel::fallback());
    bridge->cached_reranker_ = decode_or(api, api.engine_get_reranker_info(bridge->handle_), decode_reranker_info,
                                         RerankerInfoModel::unloaded());
  }
  // The hook gets this bridge: reaching for shared() here would re-enter the
  // initialisation of the process-wide instance.
  reapplier.apply_cached_dictionaries(*bridge);
  return bridge;
}

// Takes effect only if it comes before the first shared() call, which reads the factory once.
void KiroeSharedEngine::configure_shared(std::function<SharedEngineOptions()> options) {
  std::lock_guard lock(shared_options_mutex());
  shared_options_factory() = std::move(options);
}

KiroeSharedEngine& KiroeSharedEngine::shared() {
  static KiroeSharedEngine* const instance = [] {
    std::function<SharedEngineOptions()> factory;
    {
      // The factory is copied under the lock and called outside it, so a factory that itself calls
      // configure_shared() doesn't deadlock.
      std::lock_guard lock(shared_options_mutex());
      factory = shared_options_factory();
    }
    // Lives until the process ends; the application shuts it down explicitly.
    return create(factory ? factory() : default_shared_options()).release();
  }();
  return *instance;
}

// Callers may hold engine_mu_ here; code holding cache_mu_ must never go on to take engine_mu_.
void KiroeSharedEngine::set_cached_config(const EngineConfigModel& c) {
  std::lock_guard lock(cache_mu_);
  cached_config_ = c;
}

void KiroeSharedEngine::set_cached_reranker(const RerankerInfoModel& r) {
  std::lock_guard lock(cache_mu_);
  cached_reranker_ = r;
}

bool KiroeSharedEngine::has_engine() const {
  EngineLock lock(engine_mu_);
  return handle_ != nullptr;
}

// Asks the engine and refreshes the cache. A null reply leaves the cache alone, whereas one that
// fails to decode stores the fallback, a difference decode_or would hide.
EngineConfigModel KiroeSharedEngine::get_config() {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return EngineConfigModel::fallback();
  EngineText text(api_, api_.engine_get_config(handle_));
  if (text.is_null()) return EngineConfigModel::fallback();
  auto decoded = decode_engine_config(text.view());
  EngineConfigModel result = decoded ? std::move(*decoded) : EngineConfigModel::fallback();
  set_cached_config(result);
  return result;
}

// Doesn't wait for the engine: takes only cache_mu_ and returns a copy, which may trail behind a
// running update.
EngineConfigModel KiroeSharedEngine::get_cached_config() const {
  std::lock_guard lock(cache_mu_);
  return cached_config_;
}

// False covers no engine, failed encoding and a refusal by the engine; in each case the cache
// keeps its old value. On success the model is cached as passed in, without reading it back.
bool KiroeSharedEngine::update_config(const EngineConfigModel& config) {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return false;
  auto json = encode_json(config);
  if (!json) return false;
  if (!api_.engine_update_config(handle_, json->c_str())) return false;
  set_cached_config(config);
  return true;
}

UserProfileModel KiroeSharedEngine::get_profile() {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return UserProfileModel::empty();
  return decode_or(api_, api_.engine_get_profile(handle_), decode_user_profile, UserProfileModel::empty());
}

bool KiroeSharedEngine::update_profile(const UserProfileModel& profile) {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return false;
  auto json = encode_json(profile);
  if (!json) return false;
  return api_.engine_update_profile(handle_, json->c_str());
}

DictInfoModel KiroeSharedEngine::get_dict_info() {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return DictInfoModel::empty();
  return decode_or(api_, api_.engine_get_dict_info(handle_), decode_dict_info, DictInfoModel::empty());
}

// Unlike get_config(), writes the unloaded value to the cache for a null reply too; only a missing
// engine leaves the cache untouched.
RerankerInfoModel KiroeSharedEngine::get_reranker_info() {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return RerankerInfoModel::unloaded();
  RerankerInfoModel info =
      decode_or(api_, api_.engine_get_reranker_info(handle_), decode_reranker_info, RerankerInfoModel::unloaded());
  set_cached_reranker(info);
  return info;
}

RerankerInfoModel KiroeSharedEngine::get_cached_reranker_info() const {
  std::lock_guard lock(cache_mu_);
  return cached_reranker_;
}

bool KiroeSharedEngine::load_reranker(const std::string& path) {
  bool loaded;
  {
    // This hold has to end before get_reranker_info(), which locks engine_mu_ itself. If
    // shutdown() slips in between, no facts are cached, yet loaded is still returned as true.
    EngineLock lock(engine_mu_);
    if (handle_ == nullptr) return false;
    loaded = api_.engine_load_reranker(handle_, path.c_str());
  }
  // A second hold: the cached facts follow the model now installed.
  if (loaded) get_reranker_info();
  return loaded;
}

bool KiroeSharedEngine::reload_base_dict(const std::string& path, const std::optional<std::string>& version) {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return false;
  // An absent and an empty version both reach the engine as null. label points into version, which
  // outlives the call.
  const char* label = (version && !version->empty()) ? version->c_str() : nullptr;
  return api_.engine_reload_base_dict(handle_, path.c_str(), label);
}

bool KiroeSharedEngine::reload_overlay_dict(const std::string& path) {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return false;
  return api_.engine_reload_overlay_dict(handle_, path.c_str());
}

void KiroeSharedEngine::clear_overlay_dict() {
  EngineLock lock(engine_mu_);
  if (handle_ != nullptr) api_.engine_clear_overlay_dict(handle_);
}

void KiroeSharedEngine::reload_user_dict() {
  EngineLock lock(engine_mu_);
  if (handle_ != nullptr) api_.engine_reload_user_dict(handle_);
}

std::vector<UserDictEntryModel> KiroeSharedEngine::list_user_dict() {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return {};
  return decode_or(api_, api_.engine_list_user_dict(handle_), decode_user_dict_list, std::vector<UserDictEntryModel>{});
}

bool KiroeSharedEngine::add_user_dict_entry(const std::string& reading, const std::string& surface,
                                            const std::string& note) {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return false;
  return api_.engine_add_user_dict_entry(handle_, reading.c_str(), surface.c_str(), note.c_str());
}

bool KiroeSharedEngine::update_user_dict_entry(const std::string& old_reading, const std::string& old_surface,
                                               const std::string& new_reading, const std::string& new_surface,
                                               const std::string& new_note) {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return false;
  return api_.engine_update_user_dict_entry(handle_, old_reading.c_str(), old_surface.c_str(), new_reading.c_str(),
                                            new_surface.c_str(), new_note.c_str());
}

bool KiroeSharedEngine::remove_user_dict_entry(const std::string& reading, const std::string& surface) {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return false;
  return api_.engine_remove_user_dict_entry(handle_, reading.c_str(), surface.c_str());
}

// Returns -1 without an engine, otherwise the engine's own number unchanged. c_str() ends at the
// first zero byte as far as C code can tell.
std::int64_t KiroeSharedEngine::import_user_dict_tsv(const std::string& text) {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return -1;
  return api_.engine_import_user_dict_tsv(handle_, text.c_str());
}

std::vector<LearningEntryModel> KiroeSharedEngine::list_learning() {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return {};
  return decode_or(api_, api_.engine_list_learning(handle_), decode_learning_list, std::vector<LearningEntryModel>{});
}

bool KiroeSharedEngine::remove_learning_entry(const std::string& reading, const std::string& surface) {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return false;
  return api_.engine_remove_learning_entry(handle_, reading.c_str(), surface.c_str());
}

bool KiroeSharedEngine::clear_learning() {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return false;
  return api_.engine_clear_learning(handle_);
}

std::vector<RecentConversionModel> KiroeSharedEngine::list_recent_conversions() {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return {};
  return decode_or(api_, api_.engine_list_recent_conversions_json(handle_), decode_recent_conversions,
                   std::vector<RecentConversionModel>{});
}

void KiroeSharedEngine::clear_recent_conversions() {
  EngineLock lock(engine_mu_);
  if (handle_ != nullptr) api_.engine_clear_recent_conversions(handle_);
}

// Can be called repeatedly: the first call frees the engine and clears handle_, later ones return
// early, the destructor's among them. Taking engine_mu_ waits for an operation in progress to
// finish before the free.
void KiroeSharedEngine::shutdown() {
  {
    EngineLock lock(engine_mu_);
    if (handle_ == nullptr) return;
    api_.engine_free(handle_);
    // Clearing it under the lock makes each later operation take its no-engine branch. It also
    // means no later get_reranker_info() can overwrite the unloaded facts stored below.
    handle_ = nullptr;
  }
  // Without an engine no model is loaded; the configuration stays as last known.
  set_cached_reranker(RerankerInfoModel::unloaded());
}

// Hands the raw session to the caller; KiroeSessionClient takes it in its constructor and frees it
// in its destructor.
KiroeSessionHandle* KiroeSharedEngine::new_session() {
  EngineLock lock(engine_mu_);
  if (handle_ == nullptr) return nullptr;
  return api_.session_new(handle_);
}

}  // namespace kiroe::frontend
