// DictionaryUpdater keeps the overlay dictionary, the base dictionary and the re-ranking
// model current from a manifest signed with Ed25519.
//
// A check (check_for_updates) runs on the updater's serial queue: it fetches the
// manifest through the HTTPS client (https only, from the manifest's own host, with
// size limits), verifies the signature header over the exact body, then installs what
// is newer in the order overlay, base dictionary, model: each download's SHA-256 is
// checked, the base dictionary is decompressed as gzip straight to a file, every file
// is written under a new name and renamed into place (the engine maps the dictionary
// and the model), and the engine is asked to load it; a refused file is deleted. What
// was installed is recorded in "dict_cache/active.json". The outcome goes to the
// status object through the main queue and to the usage-event sink.
//
// apply_cached_dictionaries re-applies the record when the engine bridge is created,
// on the creating thread, and removes files the record no longer names.
//
// Ownership and threads: make it with make_shared (its queued blocks hold it weakly,
// so blocks that run after it is gone do nothing). Its fields are touched only on the
// update queue, except during apply_cached_dictionaries, which runs before the
// scheduler is started. The engine, queues, client, log, status and sink are borrowed
// and must outlive it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kiroe/platform/https_client.hpp"
#include "kiroe/platform/system_log.hpp"
#include "kiroe/platform/task_queue.hpp"
#include "kiroe/services/dict_cache_state.hpp"
#include "kiroe/services/dict_engine.hpp"
#include "kiroe/services/dict_manifest.hpp"
#include "kiroe/services/dict_update_error.hpp"
#include "kiroe/services/dictionary_update_status.hpp"
#include "kiroe/services/service_settings.hpp"

namespace kiroe::services {

// The manifest the updater reads when neither the bundle nor the environment names
// one. The host is a reserved ".example" name, so a build that is not configured for
// a real service contacts nothing.
inline constexpr std::string_view kDefaultDictManifestUrl = "https://dict.kiroe.example/v1/dict/manifest.json";
inline constexpr std::string_view kDictUpdateQueueLabel = "dev.kiroe.inputmethod.KIROE.dictUpdater";

// Sends a usage event at once (the usage statistics manager decides whether it goes
// out at all).
using UsageEventSink = std::function<void(const std::string& event, const nlohmann::json& properties)>;

struct DictionaryUpdaterSettings {
  // The engine's data directory (the "KIROE" folder of the application support folder).
  std::filesystem::path data_directory;
  ServiceSetting manifest_url;  // from lookup_service_setting, as read_settings does
  ServiceSetting public_key;    // base64 of a raw 32-byte Ed25519 public key
  // The application bundle's base dictionary version, read anew at each use.
  std::function<std::string()> bundled_base_version;
};

// The two settings from the bundle and the environment, and the bundle's base version.
DictionaryUpdaterSettings read_dictionary_updater_settings(const platform::Bundle& bundle,
                                                           std::filesystem::path data_directory,
                                                           const EnvironmentLookup& env = {});

struct DictionaryUpdaterDeps {
  DictEngine& engine;
  platform::TaskQueue& update_queue;  // a serial queue; its clock times the schedule and stamps the checks
  platform::TaskQueue& main_queue;    // where the status object lives
  platform::HttpsClient& https;
  platform::SystemLog& log;
  DictionaryUpdateStatus& status;
  UsageEventSink send_event;  // may be empty
};

struct DownloadResult {
  int status_code = 0;
  std::optional<std::string> etag;
  std::optional<std::string> signature_header;
  std::string data;
};

class DictionaryUpdater : public std::enable_shared_from_this<DictionaryUpdater> {
 public:
  static constexpr std::uint64_t kManifestMaxBytes = 262'144;
  static constexpr std::uint64_t kOverlayMaxBytes = 10'485'760;
  static constexpr std::uint64_t kBaseCompressedMaxBytes = 83'886'080;
  static constexpr std::uint64_t kBaseDecompressedMaxBytes = 150'000'000;
  static constexpr std::uint64_t kRerankerMaxBytes = 67'108'864;
  static constexpr std::chrono::seconds kFirstCheckDelay{10};
  static constexpr std::chrono::seconds kCheckInterval{21'600};

  DictionaryUpdater(DictionaryUpdaterSettings settings, DictionaryUpdaterDeps deps);

  // Starts the automatic checks (the first after 10 s, then every 6 hours) on the
  // update queue; later calls do nothing.
  void start_background_scheduler();
  // Queues one check and returns at once; `force` for checks the user asked for.
  void check_for_updates(bool force);

  // The signature header over the exact body bytes, against the configured key.
  std::expected<void, UpdateFailure> verify_signature(std::string_view data,
                                                      const std::optional<std::string>& signature_header) const;

  // Re-applies what the state records through `engine`, forgets what is missing or
  // refused, cleans up, and posts a status refresh to the main queue.
  void apply_cached_dictionaries(DictEngine& engine);
  // Removes superseded installations and hidden temporary files from both folders.
  void cleanup_orphans(const ActiveDictCacheState& keeping) const;

  // One bounded GET: https only, from `expected_host` only, redirects checked hop by
  // hop, at most `max_bytes`; 304 accepted only when `allow_not_modified`.
  std::expected<DownloadResult, UpdateFailure> download_sync(const std::string& url, const std::string& expected_host,
                                                             std::uint64_t max_bytes,
                                                             const platform::HttpHeaders& headers,
                                                             bool allow_not_modified) const;

  const std::filesystem::path& cache_directory() const { return cache_directory_; }
  const std::filesystem::path& models_directory() const { return models_directory_; }
  const std::filesystem::path& state_file() const { return state_file_; }
  // The manifest URL when it parses; absent otherwise.
  const std::optional<platform::UrlParts>& manifest_url() const { return manifest_url_; }

 private:
  struct CheckContext {
    bool force = false;
    ActiveDictCacheState state;
    platform::UrlParts manifest;
    bool updated_overlay = false;
    bool updated_base = false;
    bool updated_reranker = false;
  };

  void run_check(bool force);
  std::expected<void, UpdateFailure> run_steps(CheckContext& ctx, const DownloadResult& manifest_reply);
  std::expected<void, UpdateFailure> overlay_step(CheckContext& ctx, const DictManifest& manifest);
  std::expected<void, UpdateFailure> base_step(CheckContext& ctx, const DictManifest& manifest);
  std::expected<void, UpdateFailure> reranker_step(CheckContext& ctx, const DictManifest& manifest);
  std::expected<std::string, UpdateFailure> artifact_url(const CheckContext& ctx, const std::string& url) const;
  void publish_status(bool checking, std::optional<std::string> last_checked, std::string message);
  void send(const std::string& event, nlohmann::json properties) const;
  std::string timestamp() const;

  DictionaryUpdaterSettings settings_;
  DictionaryUpdaterDeps deps_;
  std::filesystem::path cache_directory_;
  std::filesystem::path models_directory_;
  std::filesystem::path state_file_;
  std::optional<platform::UrlParts> manifest_url_;
  std::string public_key_base64_;
  std::optional<platform::TimerId> scheduler_timer_;
  bool scheduler_started_ = false;
  bool is_checking_ = false;
};

// Internet date-time in UTC without fractional seconds: "2026-01-01T00:00:00Z".
std::string iso8601_utc(std::chrono::system_clock::time_point t);

}  // namespace kiroe::services
