#include "kiroe/services/app_update_service.hpp"

#include "kiroe/services/dictionary_update_service.hpp"

namespace kiroe::services {

AppUpdateService::AppUpdateService(platform::Platform& platform, frontend::UsageStatistics& statistics,
                                   platform::HttpsClientOptions https, const EnvironmentLookup& env)
    : client_(std::move(https)),
      status_(platform.main_bundle),
      queue_(std::string(kAppUpdateQueueLabel), platform.clock) {
  updater_ = std::make_shared<AppUpdater>(read_app_updater_settings(platform.main_bundle, env),
                                          AppUpdaterDeps{queue_, platform.main_queue, client_, platform.main_bundle,
                                                         status_, usage_event_sink(statistics)});
}

AppUpdateService::~AppUpdateService() {
  // A check still fetching is abandoned, so the queue's destructor joins at once;
  // blocks still queued find the updater gone.
  updater_->abandon_pending();
  updater_.reset();
}

}  // namespace kiroe::services
