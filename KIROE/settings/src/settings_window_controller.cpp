// The settings window's owner.
#include "kiroe/settings/settings_window_controller.hpp"

#include <cstdlib>
#include <mutex>

namespace kiroe::settings {
namespace {

struct SharedConfig {
  std::function<SettingsEnvironment()> environment;
  WindowHost* host = nullptr;
};

SharedConfig& shared_config() {
  static SharedConfig c;
  return c;
}

}  // namespace

SettingsWindowController::SettingsWindowController(SettingsEnvironment env, WindowHost& host)
    : host_(host), view_model_(std::make_unique<SettingsViewModel>(std::move(env))) {}

void SettingsWindowController::configure_shared(std::function<SettingsEnvironment()> environment, WindowHost& host) {
  auto& c = shared_config();
  if (c.environment) return;
  c.environment = std::move(environment);
  c.host = &host;
}

SettingsWindowController& SettingsWindowController::shared() {
  static SettingsWindowController* controller = [] {
    auto& c = shared_config();
    // Without a configured environment there is nothing to show a window with; this is
    // a wiring fault of the executable, caught on its first run.
    if (!c.environment || !c.host) std::abort();
    return new SettingsWindowController(c.environment(), *c.host);
  }();
  return *controller;
}

WindowSpec SettingsWindowController::window_spec() {
  WindowSpec spec;
  spec.width = 700;
  spec.height = 800;
  spec.title = "KIROE 設定";
  return spec;
}

void SettingsWindowController::show() {
  view_model_->reload();
  if (!window_) window_ = host_.create_window(window_spec(), *view_model_);
  host_.activate_ignoring_other_apps();
  window_->make_key_and_order_front();
}

}  // namespace kiroe::settings
