// Usage statistics as the application runs them: the manager with its own serial queue
// (label "dev.kiroe.inputmethod.KIROE.analytics", on the platform's clock), a second
// queue that runs the batch requests, an HTTPS client with the statistics' time-outs,
// the application's own user defaults (the suite named by the bundle identifier) and
// the dictionary versions from the shared bridge.
//
// The executable makes one before the other services (the updaters send their events
// through it) and hands it to the application delegate, the input controller and the
// menu as their UsageStatistics. It must outlive them all. Thread-safe.
#pragma once

#include <functional>
#include <memory>

#include "kiroe/frontend/data_models.hpp"
#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/platform/https_client.hpp"
#include "kiroe/platform/platform.hpp"
#include "kiroe/platform/serial_queue.hpp"
#include "kiroe/services/analytics_manager.hpp"

namespace kiroe::services {

class AnalyticsService final : public frontend::UsageStatistics {
 public:
  using DictInfoGetter = std::function<frontend::DictInfoModel()>;

  // `https` carries the client's options (tests add their CA); `dict_info` is the
  // shared bridge's get_dict_info by default; `env` reads the environment (getenv by
  // default). A defaults suite that cannot be opened reads as opted out.
  explicit AnalyticsService(platform::Platform& platform,
                            platform::HttpsClientOptions https = analytics_client_options(),
                            DictInfoGetter dict_info = {}, const EnvironmentLookup& env = {});
  ~AnalyticsService() override;

  void send_immediate(std::string_view event, const frontend::EventProperties& properties) override {
    manager_->send_immediate(event, properties);
  }
  void capture(std::string_view event, const frontend::EventProperties& properties) override {
    manager_->capture(event, properties);
  }
  void record_commit_metrics(const frontend::CommitMetricsModel& metrics) override {
    manager_->record_commit_metrics(metrics);
  }
  void shutdown() override { manager_->shutdown(); }

  // The settings window's switch and its reset.
  AnalyticsManager& manager() { return *manager_; }
  platform::SerialQueue& queue() { return queue_; }
  platform::SerialQueue& session_queue() { return session_; }

 private:
  platform::CurlHttpsClient client_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  platform::SerialQueue queue_;
  platform::SerialQueue session_;
  std::shared_ptr<AnalyticsManager> manager_;
};

}  // namespace kiroe::services
