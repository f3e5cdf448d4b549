// Application update notices as the application runs them: the updater with its own
// serial queue (label "dev.kiroe.inputmethod.KIROE.appUpdater", on the platform's
// clock), an HTTPS client with the check's time-outs, the status object on the main
// queue, the bundle's version and build, and usage events through the statistics.
//
// The executable hands it to the application delegate as the application update
// scheduler; the menu and the settings window call check_for_updates(true). It must
// outlive every use. Thread-safe as the updater is; status() only on the main thread.
#pragma once

#include <memory>

#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/platform/https_client.hpp"
#include "kiroe/platform/platform.hpp"
#include "kiroe/platform/serial_queue.hpp"
#include "kiroe/services/app_update_status.hpp"
#include "kiroe/services/app_updater.hpp"

namespace kiroe::services {

class AppUpdateService final : public frontend::UpdateScheduler {
 public:
  // `https` carries the client's options (tests add their CA); `env` reads the
  // environment (getenv by default).
  AppUpdateService(platform::Platform& platform, frontend::UsageStatistics& statistics,
                   platform::HttpsClientOptions https = app_update_client_options(), const EnvironmentLookup& env = {});
  ~AppUpdateService() override;

  void start_background_scheduler() override { updater_->start_background_scheduler(); }
  void check_for_updates(bool force) { updater_->check_for_updates(force); }

  AppUpdater& updater() { return *updater_; }
  AppUpdateStatus& status() { return status_; }
  platform::SerialQueue& queue() { return queue_; }

 private:
  platform::CurlHttpsClient client_;
  AppUpdateStatus status_;
  platform::SerialQueue queue_;
  std::shared_ptr<AppUpdater> updater_;
};

}  // namespace kiroe::services
