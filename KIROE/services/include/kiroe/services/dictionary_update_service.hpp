// Dictionary updates as the application runs them: the updater with its own serial
// queue (label "dev.kiroe.inputmethod.KIROE.dictUpdater", on the platform's clock), the
// HTTPS client, the status object on the main queue, the engine reached through the
// shared bridge, and usage events through the usage statistics' send_immediate.
//
// The executable makes one before the bridge is first used, passes startup_hook() in
// the bridge's options, and hands the service itself to the application delegate as
// the dictionary update scheduler:
//
//   services::DictionaryUpdateService updates(platform, statistics);
//   KiroeSharedEngine::configure_shared([&] { return shared_engine_options(platform, updates.startup_hook()); });
//   AppServices{.dictionary_updates = &updates, ...}
//
// It must outlive the bridge's creation and every use of the scheduler. Thread-safe as
// the updater is; status() only on the main thread.
#pragma once

#include <functional>
#include <memory>

#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/platform/https_client.hpp"
#include "kiroe/platform/platform.hpp"
#include "kiroe/platform/serial_queue.hpp"
#include "kiroe/services/bridge_dict_engine.hpp"
#include "kiroe/services/dictionary_updater.hpp"

namespace kiroe::services {

class DictionaryUpdateService final : public frontend::UpdateScheduler {
 public:
  using BridgeGetter = std::function<frontend::KiroeSharedEngine&()>;

  // `https` carries the client's options (tests add their CA); `bridge` is how later
  // checks reach the bridge (the shared instance by default); `env` reads the
  // environment (getenv by default).
  DictionaryUpdateService(platform::Platform& platform, frontend::UsageStatistics& statistics,
                          platform::HttpsClientOptions https = {}, BridgeGetter bridge = {},
                          const EnvironmentLookup& env = {});
  ~DictionaryUpdateService() override;

  frontend::StartupReapplier& startup_hook() { return *hook_; }
  void start_background_scheduler() override { updater_->start_background_scheduler(); }
  // The menu's and the settings window's "check now".
  void check_for_updates(bool force) { updater_->check_for_updates(force); }

  DictionaryUpdater& updater() { return *updater_; }
  DictionaryUpdateStatus& status() { return status_; }
  platform::SerialQueue& queue() { return queue_; }

 private:
  platform::CurlHttpsClient client_;
  DictionaryUpdateStatus status_;
  BridgeDictEngine engine_;
  platform::SerialQueue queue_;
  std::shared_ptr<DictionaryUpdater> updater_;
  std::unique_ptr<DictionaryUpdaterStartupHook> hook_;
};

// Usage events of the updater as the usage statistics take them.
UsageEventSink usage_event_sink(frontend::UsageStatistics& statistics);

}  // namespace kiroe::services
