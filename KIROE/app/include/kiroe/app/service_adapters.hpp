// The services as the settings window and the input controller's menu reach them: the
// usage-statistics switch over the analytics manager, the dictionary status refresh
// over the update status and the engine, and the menu's "check now" over either
// updater. The settings layer cannot see the services, so these live in the
// application, which sees both. Also the dialogs a settings page served in a browser
// has none of: file panels that are cancelled and alerts that are declined, so no
// destructive step is taken without a confirmation the user could give.
//
// Each adapter holds its service by reference; the service outlives it. The switch
// and the checkers are thread-safe as their services are; the refresher and the
// dialogs run on the main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/platform/alerts.hpp"
#include "kiroe/platform/panels.hpp"
#include "kiroe/services/analytics_manager.hpp"
#include "kiroe/services/dict_engine.hpp"
#include "kiroe/services/dictionary_update_status.hpp"
#include "kiroe/settings/settings_services.hpp"

namespace kiroe::app {

class AnalyticsSwitchAdapter final : public settings::AnalyticsSwitch {
 public:
  explicit AnalyticsSwitchAdapter(services::AnalyticsManager& manager) : manager_(manager) {}
  bool is_enabled() const override { return manager_.is_enabled(); }
  void set_enabled(bool enabled) override { manager_.set_enabled(enabled); }
  void send_immediate(std::string_view event) override { manager_.send_immediate(event); }
  void reset_distinct_id() override { manager_.reset_distinct_id(); }

 private:
  services::AnalyticsManager& manager_;
};

// Re-reads the versions from the engine; the last-check time and the status line are
// the last check's and stay as they are.
class DictionaryStatusRefresherAdapter final : public settings::DictionaryStatusRefresher {
 public:
  DictionaryStatusRefresherAdapter(services::DictionaryUpdateStatus& status, services::DictEngine& engine,
                                   std::function<std::string()> bundled_base_version)
      : status_(status), engine_(engine), bundled_base_version_(std::move(bundled_base_version)) {}
  void refresh_from_engine() override;

 private:
  services::DictionaryUpdateStatus& status_;
  services::DictEngine& engine_;
  std::function<std::string()> bundled_base_version_;
};

// Any updater service with check_for_updates(bool).
template <class Service>
class ServiceUpdateChecker final : public frontend::UpdateChecker {
 public:
  explicit ServiceUpdateChecker(Service& service) : service_(service) {}
  void check_for_updates(bool force) override { service_.check_for_updates(force); }

 private:
  Service& service_;
};

class CancelledPanels final : public platform::Panels {
 public:
  std::optional<std::filesystem::path> run_open(const platform::OpenPanelRequest&) override { return std::nullopt; }
  std::optional<platform::SavePanelResult> run_save(const platform::SavePanelRequest&) override { return std::nullopt; }
};

// No button pressed: -1, which no caller reads as its default (confirming) button.
class DeclinedAlerts final : public platform::Alerts {
 public:
  int run_modal(const platform::AlertRequest&) override { return -1; }
};

}  // namespace kiroe::app
