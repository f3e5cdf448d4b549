// The front end's real services, made together in the order they rely on: usage
// statistics first (the updaters send their events through it), the dictionary and
// application updaters, the adapters the settings window and the menu call them
// through, and the settings window's environment and page host (the window is a page
// on 127.0.0.1 whose address goes to `print` and, when a browser is given, is opened).
//
// The service mode and the terminal host make one each. The dictionary updater's
// start-up hook must go into the bridge's options before the bridge is first used;
// the bridge itself is reached through `bridge` (the shared instance when empty) only
// once the settings window or a check needs it. Everything here must outlive the
// controllers and windows it is handed to; the settings window made by
// settings_window() is owned here and closed (its server stopped) first on
// destruction. Made and used on the main thread; the services are thread-safe as
// their own headers say.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kiroe/app/service_adapters.hpp"
#include "kiroe/platform/https_client.hpp"
#include "kiroe/platform/platform.hpp"
#include "kiroe/platform/serial_queue.hpp"
#include "kiroe/platform/workspace.hpp"
#include "kiroe/services/analytics_service.hpp"
#include "kiroe/services/app_update_service.hpp"
#include "kiroe/services/bridge_dict_engine.hpp"
#include "kiroe/services/dictionary_update_service.hpp"
#include "kiroe/settings/settings_page_server.hpp"
#include "kiroe/settings/settings_view_model.hpp"
#include "kiroe/settings/settings_window_controller.hpp"

namespace kiroe::app {

struct FrontEndOptions {
  // The bridge; KiroeSharedEngine::shared() when empty.
  std::function<frontend::KiroeSharedEngine&()> bridge;
  // Where the settings page's address (or why it cannot be served) goes.
  std::function<void(const std::string&)> print;
  // Opens the pages: the settings page, downloads, privacy. Null: nothing is opened.
  platform::Workspace* workspace = nullptr;
  // Test seams: the clients' options (a test CA) and the environment lookup.
  platform::HttpsClientOptions analytics_https = services::analytics_client_options();
  platform::HttpsClientOptions dictionary_https = {};
  platform::HttpsClientOptions app_https = services::app_update_client_options();
  services::EnvironmentLookup env = {};
};

class FrontEndServices {
 public:
  FrontEndServices(platform::Platform& platform, FrontEndOptions options);
  ~FrontEndServices();
  FrontEndServices(const FrontEndServices&) = delete;
  FrontEndServices& operator=(const FrontEndServices&) = delete;

  services::AnalyticsService& statistics() { return statistics_; }
  services::DictionaryUpdateService& dictionary_updates() { return dictionary_updates_; }
  services::AppUpdateService& app_updates() { return app_updates_; }
  frontend::UpdateChecker& dictionary_checker() { return dictionary_checker_; }
  frontend::UpdateChecker& app_checker() { return app_checker_; }

  // The view model's environment on the real services; the bridge must exist.
  settings::SettingsEnvironment settings_environment();
  settings::PageWindowHost& window_host() { return window_host_; }
  // A settings window of this object's own, its controller made at the first show.
  frontend::SettingsWindow& settings_window() { return owned_window_; }
  // Configures the process-wide settings window controller on this object's
  // environment and host and returns the window that shows it.
  frontend::SettingsWindow& configure_shared_settings_window();

 private:
  class OwnedWindow final : public frontend::SettingsWindow {
   public:
    explicit OwnedWindow(FrontEndServices& owner) : owner_(owner) {}
    void show() override;
    std::unique_ptr<settings::SettingsWindowController> controller;

   private:
    FrontEndServices& owner_;
  };
  class SharedWindow final : public frontend::SettingsWindow {
   public:
    void show() override { settings::SettingsWindowController::shared().show(); }
  };

  frontend::KiroeSharedEngine& bridge() const;
  settings::PageSources page_sources();

  platform::Platform& platform_;
  FrontEndOptions options_;
  services::AnalyticsService statistics_;
  services::DictionaryUpdateService dictionary_updates_;
  services::AppUpdateService app_updates_;
  ServiceUpdateChecker<services::DictionaryUpdateService> dictionary_checker_{dictionary_updates_};
  ServiceUpdateChecker<services::AppUpdateService> app_checker_{app_updates_};
  AnalyticsSwitchAdapter analytics_switch_{statistics_.manager()};
  services::BridgeDictEngine dict_engine_;
  DictionaryStatusRefresherAdapter dictionary_refresher_;
  // The improvement request's queue and client.
  platform::SerialQueue feedback_queue_;
  platform::CurlHttpsClient feedback_https_;
  CancelledPanels panels_;
  DeclinedAlerts alerts_;
  settings::PageWindowHost window_host_;
  SharedWindow shared_window_;
  OwnedWindow owned_window_{*this};
};

}  // namespace kiroe::app
