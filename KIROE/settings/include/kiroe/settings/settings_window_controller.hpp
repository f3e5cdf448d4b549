// SettingsWindowController: the process-wide owner of the settings window and its view
// model. Making the controller makes the view model (which loads its state); show()
// reloads it, makes the window on the first call (700 x 800, "KIROE 設定", titled,
// closable, resizable, centred, kept when closed) and brings it to the front; later
// calls reuse the same window, so closing only hides it. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "kiroe/frontend/service_seams.hpp"
#include "kiroe/settings/settings_view_model.hpp"

namespace kiroe::settings {

class SettingsWindowController final : public frontend::SettingsWindow {
 public:
  SettingsWindowController(SettingsEnvironment env, WindowHost& host);

  // The process-wide controller, made on first use from the environment given to
  // configure_shared (which must come first) and never released.
  static SettingsWindowController& shared();
  static void configure_shared(std::function<SettingsEnvironment()> environment, WindowHost& host);

  void show() override;

  SettingsViewModel& view_model() { return *view_model_; }
  bool has_window() const { return window_ != nullptr; }

  static WindowSpec window_spec();

 private:
  WindowHost& host_;
  std::unique_ptr<SettingsViewModel> view_model_;
  std::unique_ptr<HostedWindow> window_;
};

}  // namespace kiroe::settings
