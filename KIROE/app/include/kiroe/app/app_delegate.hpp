// The application delegate of the service mode: at launch it registers the bundle,
// opens the input-method server, creates the shared engine bridge (so the engine and
// its re-applied dictionaries are ready before the first key), reports the launch to
// usage statistics and starts the two update schedulers; at termination it lets
// statistics flush before the engine shuts down. Both calls come on the main thread.
#pragma once

#include <functional>
#include <optional>

#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/frontend/shared_engine.hpp"
#include "kiroe/platform/input_method_server.hpp"
#include "kiroe/platform/platform.hpp"

namespace kiroe::app {

struct AppServices {
  frontend::UsageStatistics* statistics = nullptr;          // none: no statistics
  frontend::UpdateScheduler* dictionary_updates = nullptr;  // none: no scheduler
  frontend::UpdateScheduler* app_updates = nullptr;
  // The bridge; KiroeSharedEngine::shared() when empty.
  std::function<frontend::KiroeSharedEngine&()> bridge;
  // What the input controllers made under the server open and check with (their
  // environment's settings window and two update checkers); none: do nothing.
  frontend::SettingsWindow* settings_window = nullptr;
  frontend::UpdateChecker* dictionary_checker = nullptr;
  frontend::UpdateChecker* app_checker = nullptr;
};

class AppDelegate {
 public:
  AppDelegate(platform::Platform& platform, AppServices services);

  void application_did_finish_launching();
  void application_will_terminate();

  // Absent until launch has finished; never replaced.
  const std::optional<platform::InputMethodServer>& server() const { return server_; }
  const AppServices& services() const { return services_; }

 private:
  frontend::KiroeSharedEngine& bridge();

  platform::Platform& platform_;
  AppServices services_;
  std::optional<platform::InputMethodServer> server_;
};

}  // namespace kiroe::app
