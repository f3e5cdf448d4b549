// AppUpdater tells the user when a newer release of the input method exists. It
// fetches a small JSON manifest over HTTPS, compares the version and build it names
// with the running application's, and publishes the outcome in AppUpdateStatus. It
// never downloads or installs anything: all it offers is a download page on the
// manifest's own host (or the maker's default page).
//
// Checks run on the updater's serial queue: the first 15 s after the scheduler starts,
// then every 12 hours, and whenever check_for_updates is called (the menu and the
// settings window pass force = true). A check occupies the queue until its fetch ends
// (bounded by the client's time-outs), so checks never overlap. Each outcome goes to
// the status object as one block on the main queue and, apart from an unusable URL
// and a quiet 404 on an automatic check, to the usage-event sink.
//
// Ownership: make it with make_shared (queued blocks hold it weakly and do nothing
// once it is gone). Its fields are touched only on the check queue. The queues,
// client, bundle and status are borrowed and must outlive it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/platform/bundle.hpp"
#include "kiroe/platform/https_client.hpp"
#include "kiroe/platform/task_queue.hpp"
#include "kiroe/services/app_update_error.hpp"
#include "kiroe/services/app_update_status.hpp"
#include "kiroe/services/dictionary_updater.hpp"
#include "kiroe/services/service_settings.hpp"

namespace kiroe::services {

// The manifest read when neither the bundle nor the environment names one; a reserved
// ".example" host, so a build that is not configured contacts nothing.
inline constexpr std::string_view kDefaultAppUpdateUrl = "https://kiroe.example/updates/macos/latest.json";
inline constexpr std::string_view kAppUpdateQueueLabel = "dev.kiroe.inputmethod.KIROE.appUpdater";

// The manifest's fields; optional ones absent or null are empty.
struct AppUpdateManifest {
  std::string version;
  std::optional<std::int64_t> build;
  std::optional<std::string> min_os;
  std::string download_url;
  std::optional<std::string> dmg_url;
  std::optional<std::string> pkg_url;
  std::optional<std::string> sha256;
  std::optional<std::string> release_notes;
  std::optional<std::string> published_at;
};

// Strict: a JSON object whose "version" and "download_url" are strings, whose
// optional keys are null or of their type ("build" an integer, the rest strings);
// other keys are ignored. Anything else is unreadable (the text says why, for tests).
std::expected<AppUpdateManifest, std::string> decode_app_update_manifest(std::string_view bytes);

// `update_url` from the bundle key "KIROEAppUpdateURL", the environment variable
// "KIROE_APP_UPDATE_URL" or the built-in default.
struct AppUpdaterSettings {
  ServiceSetting update_url;
};
AppUpdaterSettings read_app_updater_settings(const platform::Bundle& bundle, const EnvironmentLookup& env = {});

// The client time-outs of one fetch: 20 s without progress, 30 s for the whole fetch.
platform::HttpsClientOptions app_update_client_options();

struct AppUpdaterDeps {
  platform::TaskQueue& check_queue;  // serial; its clock times the schedule and stamps the checks
  platform::TaskQueue& main_queue;   // where the status object lives
  platform::HttpsClient& https;
  const platform::Bundle& bundle;  // the running version and build
  AppUpdateStatus& status;
  UsageEventSink send_event;  // may be empty
};

class AppUpdater final : public frontend::UpdateScheduler, public std::enable_shared_from_this<AppUpdater> {
 public:
  static constexpr std::uint64_t kManifestMaxBytes = 65'536;
  static constexpr std::chrono::seconds kFirstCheckDelay{15};
  static constexpr std::chrono::seconds kCheckInterval{43'200};

  AppUpdater(AppUpdaterSettings settings, AppUpdaterDeps deps);

  // Arms the schedule on the check queue and returns at once; later calls do nothing.
  void start_background_scheduler() override;
  // Queues one check and returns at once. `force` only changes how a 404 is treated
  // and the event's "manual" property.
  void check_for_updates(bool force);

  // Whether the remote version and build are newer than the running ones. Versions
  // are read as lists of integers: "v", "V" and spaces stripped from both ends, split
  // at ".", empty and unparsable pieces dropped; a missing element counts as 0; equal
  // lists leave it to the builds.
  static bool is_remote_newer(std::string_view remote_version, std::int64_t remote_build,
                              std::string_view running_version, std::int64_t running_build);

  // The manifest URL when it parses; absent otherwise.
  const std::optional<platform::UrlParts>& update_url() const { return update_url_; }

  // Ends a fetch in progress (and every later one) as a transport failure; for the
  // owner going away at exit, which then need not wait for the fetch's time-out.
  void abandon_pending() { abandoned_->store(true); }

 private:
  void run_check(bool force);
  std::expected<std::string, AppUpdateFailure> fetch_sync(const std::string& url, const std::string& expected_host);
  void publish_error(std::string message);
  void send(const char* event, nlohmann::json properties) const;

  AppUpdaterSettings settings_;
  AppUpdaterDeps deps_;
  std::optional<platform::UrlParts> update_url_;
  std::optional<platform::TimerId> scheduler_timer_;
  bool scheduler_started_ = false;
  bool is_checking_ = false;
  std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kiroe::services
